#pragma once

#include <filesystem>

namespace zelvan_monitor {

/// Finds PREFIX/lib/zelvan_monitor from where this library lies, so an installation can be moved.
std::filesystem::path locate_base_dir();

/// The installed package's directory: configuration templates, migrations and modules.
inline const auto BASE_DIR = locate_base_dir();

}  // namespace zelvan_monitor
