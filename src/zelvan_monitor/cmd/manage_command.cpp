#include <fmt/format.h>
#include <sysexits.h>

#include "zelvan_monitor/cmd/maintenance.h"
#include "zelvan_monitor/cmd/program.h"
#include "zelvan_monitor/selfcheck/selfcheck_runner.h"

namespace zelvan_monitor {
namespace {

int show(const Result& result) {
    if (!result.message.empty())
        fmt::print(result.exit_code == EX_OK ? stdout : stderr, "{}\n", result.message);
    return result.exit_code;
}

/// A fault of the configuration files is named even without --verbose.
Result when_configured(const std::function<Result()>& operation) {
    try {
        CONF.load();
    } catch (const zelvan_client::ConfigError& error) {
        return {EX_SOFTWARE, error.what()};
    }
    return operation();
}

int show_selfcheck(bool debug) {
    const auto report = func_tests(debug);
    if (report) fmt::print("{}\n", toolkit::json::dump_indented(*report));
    return exit_status_of(report);
}

int manage(toolkit::Arguments arguments) {
    bool verbose = false;
    bool debug = false;
    std::optional<std::string> age;
    db_purge_command::Options purging;

    toolkit::CommandLine parser("Maintenance of the ZELVAN.Monitor service");
    auto configure = parser.command("configure", configure_command::DESCRIPTION);
    auto db = parser.command("db", "Works on the database.");
    auto migrate = db.command("migrate", db_migrate_command::DESCRIPTION);
    auto version = db.command("version", db_version_command::DESCRIPTION);
    auto purge = db.command("purge", db_purge_command::DESCRIPTION);
    auto selfcheck = parser.command("selfcheck", "Checks the installation and prints a report.");
    purge.option("--age", age, "Only rows that were deleted more than this many days ago");
    purge.flag("--incorrect", purging.incorrect,
               "Also rows marked deleted that have no time of deletion");
    purge.flag("--std", purging.std, "List the count for each table");
    selfcheck.flag("--debug", debug, "Name each check on standard error as it runs");
    for (auto* command : {&configure, &migrate, &version, &purge}) {
        command->flag("--verbose", verbose, "Show the cause of a failure");
    }
    parser.parse(arguments);

    if (selfcheck.chosen()) return show_selfcheck(debug);
    if (configure.chosen()) return show(configure_command::configure(verbose));
    purging.age = age.value_or("");
    purging.verbose = verbose;
    return show(when_configured([&] {
        if (migrate.chosen()) return db_migrate_command::main(verbose);
        if (version.chosen()) return db_version_command::main(verbose);
        return db_purge_command::main(purging);
    }));
}

}  // namespace
}  // namespace zelvan_monitor

int main(int argc, char** argv) {
    return zelvan_monitor::run_program(argc, argv, zelvan_monitor::manage);
}
