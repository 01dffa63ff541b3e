#include "zelvan_monitor/core/package_info.h"

#include <fmt/format.h>

#include <ranges>
#include <system_error>

#include "toolkit/lists.h"
#include "toolkit/log/logger.h"
#include "toolkit/os/files.h"
#include "toolkit/text.h"

namespace zelvan_monitor {
namespace {

constexpr toolkit::log::Logger logger("zelvan_monitor.core.package_info");

/// The different lines of the record; none when it does not exist.
std::vector<std::string> recorded_versions(const std::filesystem::path& record) {
    std::vector<std::string> versions;
    try {
        const auto text = toolkit::read_file(record);
        for (const auto line : toolkit::split(text, '\n')) {
            if (const auto version = toolkit::trim(line); !version.empty())
                versions.emplace_back(version);
        }
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) throw;
    }
    return toolkit::distinct(std::move(versions));
}

}  // namespace

std::optional<std::string> get_package_name(const std::filesystem::path& base_dir) {
    const auto path = absolute(base_dir).lexically_normal();
    for (const auto& component : path | std::views::reverse) {
        if (component.native().find("zelvan_") != std::string::npos) {
            return toolkit::replace_all(component, "_", "-");
        }
    }
    return std::nullopt;
}

std::optional<std::string> get_version(const std::filesystem::path& base_dir) {
    const auto name = get_package_name(base_dir).value_or("");
    const auto versions = recorded_versions(base_dir.parent_path() / (name + ".version"));
    if (versions.size() == 1) return versions.front();
    if (versions.empty()) {
        logger.warning("Package not found: {0}", name);
    } else {
        // The one value is the conflict itself: which record names which versions.
        logger.warning("Version conflict found: {0}",
                       fmt::format("{0}.version names {1}", name, toolkit::join(versions)));
    }
    return std::nullopt;
}

}  // namespace zelvan_monitor
