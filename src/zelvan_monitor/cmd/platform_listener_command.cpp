#include "zelvan_monitor/cmd/program.h"
#include "zelvan_monitor/workers/platform_event_worker.h"

int main(int argc, char** argv) {
    using namespace zelvan_monitor;
    return run_program(
        argc, argv,
        Listener{"Monitor Zelvan events listener", CONF.MONITOR_ZELVAN_LISTENER_LOGFILE,
                 platform_event_worker::start_listener});
}
