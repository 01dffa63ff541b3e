#include "toolkit/log/record.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <boost/core/demangle.hpp>

#include "toolkit/text.h"

namespace toolkit::log {
namespace {

bool is_control(char c) {
    return static_cast<unsigned char>(c) < ' ' || c == '\x7f';
}

std::string escape_controls(std::string text) {
    if (std::ranges::none_of(text, is_control)) return text;
    std::string escaped;
    for (const char c : text) {
        escaped += is_control(c) ? fmt::format("\\x{:02x}", int{c}) : std::string(1, c);
    }
    return escaped;
}

}  // namespace

std::string format_record(std::string_view format, const Record& record) {
    using namespace fmt::literals;
    const auto time = to_sql_text(record.time);
    const auto [seconds, fraction] = partition(time, '.');
    auto line = escape_controls(fmt::format(
        fmt::runtime(format), "asctime"_a = seconds, "msecs"_a = fraction.substr(0, 3),
        "process"_a = getpid(), "levelname"_a = level_name(record.level), "name"_a = record.name,
        "request_info"_a = record.request_info, "message"_a = record.message));
    line += '\n';
    line += record.traceback;
    return line;
}

std::string traceback_of(const std::exception& error) {
    auto text = fmt::format("  {}: {}\n", boost::core::demangle(typeid(error).name()),
                            escape_controls(error.what()));
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        text += traceback_of(cause);
    }
    return text;
}

}  // namespace toolkit::log
