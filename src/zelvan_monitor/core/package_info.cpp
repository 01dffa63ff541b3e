#include "zelvan_monitor/core/package_info.h"

#include <fmt/format.h>

#include <ranges>
#include <stdexcept>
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

struct PackageNotFound : std::runtime_error {
    using runtime_error::runtime_error;
};

struct VersionConflict : std::runtime_error {
    using runtime_error::runtime_error;
};

/// The one version that the record NAME.version in `directory` holds. The errors' texts are what
/// the warnings show.
std::string installed_version(const std::filesystem::path& directory, const std::string& name) {
    const auto versions = recorded_versions(directory / (name + ".version"));
    if (versions.empty()) throw PackageNotFound(name);
    if (versions.size() > 1) {
        throw VersionConflict(fmt::format("{0}.version names {1}", name, toolkit::join(versions)));
    }
    return versions.front();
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
    try {
        return installed_version(base_dir.parent_path(), name);
    } catch (const PackageNotFound& error) {
        logger.warning("Package not found: {0}", error.what());
    } catch (const VersionConflict& error) {
        logger.warning("Version conflict found: {0}", error.what());
    }
    return std::nullopt;
}

}  // namespace zelvan_monitor
