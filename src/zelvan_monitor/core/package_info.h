#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zelvan_monitor/core/base_dir.h"

namespace zelvan_monitor {

/// The deepest component of the path that contains "zelvan_", with "-" for each "_".
std::optional<std::string> get_package_name(const std::filesystem::path& base_dir = BASE_DIR);

/// The version in the record NAME.version beside the package's directory, read anew each time.
/// A record that is missing, or that names several versions, gives a warning and nothing.
std::optional<std::string> get_version(const std::filesystem::path& base_dir = BASE_DIR);

}  // namespace zelvan_monitor
