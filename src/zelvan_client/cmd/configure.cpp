#include "zelvan_client/cmd/configure.h"

#include <fmt/format.h>

#include <system_error>

#include "toolkit/os/files.h"
#include "zelvan_client/helpers/db/columns.h"
#include "zelvan_client/settings.h"

namespace zelvan_client {
namespace {

std::string with_fresh_keys(std::string text) {
    constexpr std::string_view MARK = "@RANDOM_KEY@";
    for (std::size_t at = 0; (at = text.find(MARK, at)) != std::string::npos;) {
        text.replace(at, MARK.size(), generate_encryption_key());
    }
    return text;
}

void install(const std::filesystem::path& target, std::string_view content) {
    try {
        create_directories(target.parent_path());
        if (!exists(target)) toolkit::create_private_file(target, content);
    } catch (const std::system_error& error) {
        throw ConfigureException(
            fmt::format("Cannot install {}: {}.", target.native(), error.code().message()));
    }
}

}  // namespace

void process_dir(const std::filesystem::path& directory) {
    for (const auto& source : toolkit::list_directory(directory, "*.yaml")) {
        install(config_directory() / source.filename(),
                with_fresh_keys(toolkit::read_file(source)));
    }
}

}  // namespace zelvan_client
