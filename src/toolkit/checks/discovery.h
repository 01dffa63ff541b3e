#pragma once

#include <filesystem>
#include <string>

#include "toolkit/checks/test_case.h"

namespace toolkit::checks {

/// Loads the modules in `directory` whose file names match the shell pattern and have the form
/// IDENTIFIER.so, and collects their checks, by module and then by name. A module that fails to
/// load becomes one check, named after it, that ends in error.
Suite discover(const std::filesystem::path& directory, const std::string& pattern);

}  // namespace toolkit::checks
