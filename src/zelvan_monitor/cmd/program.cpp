#include "zelvan_monitor/cmd/program.h"

#include <fmt/format.h>

#include <cstdlib>

#include "toolkit/os/signals.h"
#include "toolkit/raii.h"
#include "zelvan_client/helpers/general.h"

namespace zelvan_monitor {

using zelvan_client::Option;

int run_program(int argc, char** argv, const std::function<int(toolkit::Arguments)>& program) {
    // The last error reports must leave while the libraries that carry them are still there.
    const toolkit::OnExit close_logs(toolkit::log::reset);
    try {
        return program({argv, static_cast<std::size_t>(argc)});
    } catch (const toolkit::UsageExit& exit) {
        return exit.status;
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return EXIT_FAILURE;
    }
}

std::string shown_default(const Option& option) {
    try {
        return option.text();
    } catch (const zelvan_client::ConfigError&) {
        return "the option " + option.name();
    }
}

void LoggingArgs::declare(toolkit::CommandLine& parser) {
    parser.flag("--debug", debug_, "Run service in debug mode");
    parser.option("--logfile", logfile_, "Log file location", shown_default(default_logfile_));
}

LoggingOptions LoggingArgs::options() const {
    return {.debug = debug_, .logfile = logfile_.value_or(default_logfile_.text())};
}

int Listener::operator()(toolkit::Arguments arguments) const {
    toolkit::defer_stop_signals();
    toolkit::CommandLine parser(description);
    LoggingArgs logging(default_logfile);
    logging.declare(parser);
    parser.parse(arguments);

    setup_logging(logging.options());
    return zelvan_client::hidden_traceback([&] {
        start_listener();
        return EXIT_SUCCESS;
    });
}

}  // namespace zelvan_monitor
