#pragma once

#include <filesystem>
#include <stdexcept>

namespace zelvan_client {

/// Its text is meant for the operator.
struct ConfigureException : std::runtime_error {
    using runtime_error::runtime_error;
};

/// Installs each *.yaml of `directory` that the configuration directory lacks, readable by its
/// owner only. Every "@RANDOM_KEY@" in a file becomes a fresh key.
void process_dir(const std::filesystem::path& directory);

}  // namespace zelvan_client
