#include "zelvan_monitor/cmd/program.h"
#include "zelvan_monitor/workers/compute_event_worker.h"

int main(int argc, char** argv) {
    using namespace zelvan_monitor;
    return run_program(argc, argv,
                       Listener{"Monitor Nova events listener", CONF.MONITOR_NOVA_LISTENER_LOGFILE,
                                compute_event_worker::start_listener});
}
