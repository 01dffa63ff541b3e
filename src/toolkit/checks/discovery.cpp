#include "toolkit/checks/discovery.h"

#include <algorithm>

#include "toolkit/os/files.h"
#include "toolkit/os/modules.h"
#include "toolkit/regex.h"

namespace toolkit::checks {
namespace {

Suite load_module(const std::filesystem::path& module) {
    try {
        Suite checks;
        load_function<decltype(load_checks)>(module, "load_checks")(checks);
        std::ranges::sort(checks, {}, &Check::name);
        return checks;
    } catch (const std::exception&) {
        return {{module.stem(), "Load the module " + module.filename().native() + ".",
                 [error = std::current_exception()] { std::rethrow_exception(error); }}};
    }
}

}  // namespace

Suite discover(const std::filesystem::path& directory, const std::string& pattern) {
    const Regex module_file(R"((?i)^[_a-z]\w*\.so$)");
    Suite suite;
    for (const auto& path : list_directory(directory, pattern)) {
        if (!module_file.found_in(path.filename().native())) continue;
        std::ranges::move(load_module(path), std::back_inserter(suite));
    }
    return suite;
}

}  // namespace toolkit::checks
