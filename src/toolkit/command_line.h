#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace CLI {
class App;
}

namespace toolkit {

using Arguments = std::span<char* const>;

/// The help or a usage error has been printed, and the program should end with `status`.
struct UsageExit {
    int status;
};

/// Declares a program's options and commands. Parsing writes to the variables that were named,
/// so they must live until then. A `shown_default` only appears in the help.
class CommandLine {
public:
    explicit CommandLine(const std::string& description);

    /// Adds a command. Whatever has commands requires exactly one of them.
    CommandLine command(const std::string& name, const std::string& description);

    void flag(const std::string& name, bool& value, const std::string& help);
    void option(const std::string& name, std::optional<std::string>& value, const std::string& help,
                const std::string& shown_default = "");
    void option(const std::string& name, std::optional<std::int64_t>& value,
                const std::string& help, const std::string& shown_default = "");

    /// Throws UsageExit: status 0 after the help, 2 after a usage error.
    void parse(Arguments arguments);

    /// Whether this command was the one given.
    bool chosen() const;

private:
    explicit CommandLine(std::shared_ptr<CLI::App> app) : app_(std::move(app)) {}

    std::shared_ptr<CLI::App> app_;
};

}  // namespace toolkit
