#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/crypto.h"

/// A directory that is removed with all it holds.
struct TemporaryDirectory {
    TemporaryDirectory() { create_directories(path); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() { remove_all(path); }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        create_directories((path / name).parent_path());
        std::ofstream(path / name) << content;
        return path / name;
    }

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / toolkit::crypto::random_uuid();
};

/// The text of the `Error` that `action` throws.
template <class Error>
std::string message_of(const auto& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(nothing was thrown)";
}

inline std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    while (times-- > 0) result += text;
    return result;
}
