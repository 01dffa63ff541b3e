#pragma once

// What the programs share.

#include <functional>
#include <optional>
#include <string>

#include "toolkit/command_line.h"
#include "zelvan_monitor/logging_setup.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

/// The body of every `main`. An error that leaves `program` is printed and makes the status 1.
int run_program(int argc, char** argv, const std::function<int(toolkit::Arguments)>& program);

/// An option's value for the help, which is shown even while the configuration cannot be read.
std::string shown_default(const zelvan_client::Option& option);

/// The options --debug and --logfile of the three services.
class LoggingArgs {
public:
    explicit LoggingArgs(const zelvan_client::Option& default_logfile)
        : default_logfile_(default_logfile) {}

    void declare(toolkit::CommandLine& parser);

    /// After parsing.
    LoggingOptions options() const;

private:
    const zelvan_client::Option& default_logfile_;
    bool debug_ = false;
    std::optional<std::string> logfile_;
};

/// All that tells one listener program from the other.
struct Listener {
    int operator()(toolkit::Arguments arguments) const;

    std::string description;
    zelvan_client::Option default_logfile;
    std::function<void()> start_listener;
};

}  // namespace zelvan_monitor
