#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/json/json.h"

namespace zelvan_client {

/// A file or an option is missing or malformed. The text names it and never quotes a value.
struct ConfigError : std::runtime_error {
    using runtime_error::runtime_error;
};

class Config;

/// The name of an option, or of a member inside one. Reading its value throws ConfigError when it
/// is missing or of the wrong kind.
class Option {
public:
    Option(const Config& config, std::string path) : config_(config), path_(std::move(path)) {}

    Option operator[](std::string_view member) const;

    /// Such as "DB.NAME".
    const std::string& name() const { return path_; }

    /// Also takes a number or a truth value, as it was spelled. Null reads as the empty text.
    std::string text() const;
    std::vector<std::string> texts() const;

    /// These two also take digits in quotes.
    std::int64_t integer() const;
    double number() const;

    /// Also takes yes/no and on/off. Null, zero and the empty text are false.
    bool flag() const;

private:
    const toolkit::OrderedJson& value() const;
    std::string to_text(const toolkit::OrderedJson& scalar) const;
    [[noreturn]] void must_be(std::string_view kind) const;

    const Config& config_;
    std::string path_;
};

/// The options of a platform service, read once, on first use, and then fixed. Any thread may read.
class Config {
public:
    /// A later file's top-level keys replace an earlier one's. The defaults, a YAML document, lie
    /// under the result, member by member.
    Config(std::vector<std::filesystem::path> files, std::string_view defaults);

    Option operator[](std::string_view name) const { return {*this, std::string(name)}; }

    /// Every option by name, secrets included. Throws ConfigError when a file is missing, empty or
    /// malformed; the next call then tries again.
    const toolkit::OrderedJson& items() const;

    /// Reads the files now, so that a program meets their faults at its start.
    void load() const { items(); }

    // The options that this library reads itself.
    const Option KEYSTONE{*this, "KEYSTONE"};
    const Option RABBIT{*this, "RABBIT"};
    const Option SENTRY{*this, "SENTRY"};

private:
    std::vector<std::filesystem::path> files_;
    std::string_view defaults_;
    mutable std::mutex mutex_;
    mutable std::optional<toolkit::OrderedJson> items_;
};

}  // namespace zelvan_client
