#pragma once

#include <filesystem>
#include <stdexcept>

namespace toolkit {

struct ModuleError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// Loads a shared object for the rest of the process and finds a symbol in it, or throws
/// ModuleError.
void* load_symbol(const std::filesystem::path& module, const char* name);

template <class Function>
Function* load_function(const std::filesystem::path& module, const char* name) {
    return reinterpret_cast<Function*>(load_symbol(module, name));
}

/// The directory of the shared object that holds `address`.
std::filesystem::path directory_of_module(const void* address);

}  // namespace toolkit
