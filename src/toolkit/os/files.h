#pragma once

// Local files. Failures are std::system_error, with the path in the text.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {

/// Owns a file descriptor.
class Descriptor {
public:
    /// Takes the result of a system call and throws, naming `what`, if that call failed.
    Descriptor(int result, std::string_view what);
    Descriptor(const std::filesystem::path& path, int flags, mode_t mode = 0);
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return descriptor_; }

private:
    int descriptor_;
};

/// Writes all of `data`. On failure it returns false and errno says why.
bool write_all(int descriptor, std::string_view data);

std::string read_file(const std::filesystem::path& path);

/// Makes a file that only its owner can read. It appears whole or not at all, and a file that
/// is already there is left as it is.
void create_private_file(const std::filesystem::path& path, std::string_view content);

/// The entries of a directory whose names match a shell pattern, sorted by name.
std::vector<std::filesystem::path> list_directory(const std::filesystem::path& directory,
                                                  const std::string& pattern);

}  // namespace toolkit
