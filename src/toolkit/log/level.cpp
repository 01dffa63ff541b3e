#include "toolkit/log/level.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "toolkit/text.h"

namespace toolkit::log {
namespace {

constexpr auto NAMES = std::to_array<std::pair<Level, std::string_view>>({
    {Level::Critical, "CRITICAL"},
    {Level::Error, "ERROR"},
    {Level::Warning, "WARNING"},
    {Level::Info, "INFO"},
    {Level::Debug, "DEBUG"},
});

/// Other names of the logging facility, which stored configuration files may hold.
constexpr auto ALIASES = std::to_array<std::pair<Level, std::string_view>>({
    {Level::Warning, "WARN"},
    {Level::Critical, "FATAL"},
    {Level::NotSet, "NOTSET"},
});

}  // namespace

Level parse_level(std::string_view text) {
    for (const auto& [level, name] : NAMES) {
        if (equals_ignoring_case(text, name)) return level;
    }
    for (const auto& [level, name] : ALIASES) {
        if (equals_ignoring_case(text, name)) return level;
    }
    const auto number = parse_integer(text);
    if (number && std::in_range<int>(*number)) return static_cast<Level>(*number);
    throw std::invalid_argument(fmt::format(R"(Unknown log level "{}".)", text));
}

std::string_view level_name(Level level) {
    for (const auto& [standard, name] : NAMES) {
        if (level >= standard) return name;
    }
    return NAMES.back().second;
}

}  // namespace toolkit::log
