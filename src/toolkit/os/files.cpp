#include "toolkit/os/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "toolkit/raii.h"

namespace toolkit {
namespace {

[[noreturn]] void throw_errno(std::string_view what) {
    const std::error_code code(errno, std::generic_category());
    throw std::system_error(code, std::string(what));
}

}  // namespace

Descriptor::Descriptor(int result, std::string_view what) : descriptor_(result) {
    if (result < 0) throw_errno(what);
}

Descriptor::Descriptor(const std::filesystem::path& path, int flags, mode_t mode)
    : Descriptor(::open(path.c_str(), flags | O_CLOEXEC, mode), path.native()) {}

Descriptor::~Descriptor() {
    ::close(descriptor_);
}

bool write_all(int descriptor, std::string_view data) {
    while (!data.empty()) {
        const auto count = TEMP_FAILURE_RETRY(::write(descriptor, data.data(), data.size()));
        if (count < 0) return false;
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string read_file(const std::filesystem::path& path) {
    const Descriptor file(path, O_RDONLY);
    std::string content;
    std::array<char, 4096> buffer{};
    while (const auto count =
               TEMP_FAILURE_RETRY(::read(file.get(), buffer.data(), buffer.size()))) {
        if (count < 0) throw_errno(path.native());
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return content;
}

void create_private_file(const std::filesystem::path& path, std::string_view content) {
    auto temporary = path.native() + ".XXXXXX";
    const Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC), path.native());
    const OnExit remove_temporary([&] { ::unlink(temporary.c_str()); });
    if (!write_all(file.get(), content) || ::fsync(file.get()) != 0) throw_errno(path.native());
    // Unlike a rename, a link never replaces its target.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) throw_errno(path.native());
}

std::vector<std::filesystem::path> list_directory(const std::filesystem::path& directory,
                                                  const std::string& pattern) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (::fnmatch(pattern.c_str(), entry.path().filename().c_str(), 0) == 0) {
            paths.push_back(entry.path());
        }
    }
    std::ranges::sort(paths);
    return paths;
}

}  // namespace toolkit
