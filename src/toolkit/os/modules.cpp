#include "toolkit/os/modules.h"

#include <dlfcn.h>

namespace toolkit {

void* load_symbol(const std::filesystem::path& module, const char* name) {
    void* handle = dlopen(module.c_str(), RTLD_NOW);
    void* symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
    if (symbol == nullptr) throw ModuleError(dlerror());
    return symbol;
}

std::filesystem::path directory_of_module(const void* address) {
    Dl_info module{};
    if (dladdr(address, &module) == 0) throw ModuleError("No module holds the address.");
    return std::filesystem::canonical(module.dli_fname).parent_path();
}

}  // namespace toolkit
