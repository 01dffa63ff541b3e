#include "zelvan_monitor/cmd/program.h"
#include "zelvan_monitor/selfcheck/selfcheck_runner.h"

int main(int argc, char** argv) {
    using namespace zelvan_monitor;
    return run_program(argc, argv, [](toolkit::Arguments arguments) {
        toolkit::CommandLine("Runs the self-checks. Only the exit status tells their outcome.")
            .parse(arguments);
        return exit_status_of(func_tests());
    });
}
