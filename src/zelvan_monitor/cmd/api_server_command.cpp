#include <sysexits.h>

#include "toolkit/os/signals.h"
#include "zelvan_client/api/wsgi_service.h"
#include "zelvan_client/helpers/general.h"
#include "zelvan_monitor/api/monitor_api/api_app_factory.h"
#include "zelvan_monitor/cmd/program.h"

namespace zelvan_monitor {
namespace {

struct Args {
    std::optional<std::string> host;
    std::optional<std::int64_t> port;
    std::optional<std::string> certfile;
    std::optional<std::string> keyfile;
    LoggingArgs logging{CONF.MONITOR_API_LOGFILE};
};

Args get_args(toolkit::Arguments arguments) {
    Args args;
    toolkit::CommandLine parser("ZELVAN.Monitor API service");
    parser.option("--host", args.host, "Hostname or IP address for the service to listen to",
                  shown_default(CONF.MONITOR_API_LISTEN));
    parser.option("--port", args.port, "Port for the service to listen to",
                  shown_default(CONF.MONITOR_API_LISTEN_PORT));
    parser.option("--certfile", args.certfile, "Path to the SSL certificate file");
    parser.option("--keyfile", args.keyfile, "Path to the SSL private key file");
    args.logging.declare(parser);
    parser.parse(arguments);
    return args;
}

int run_service(const zelvan_client::WSGIService& service) {
    try {
        service.run();
        return EX_OK;
    } catch (const zelvan_client::ServiceError& error) {
        zelvan_client::main_logger.error("{}", error.what());
        return EX_SOFTWARE;
    }
}

int serve(toolkit::Arguments arguments) {
    toolkit::defer_stop_signals();
    const auto args = get_args(arguments);
    setup_logging(args.logging.options());
    const auto app = create_app();
    const zelvan_client::WSGIService service{
        .application = *app,
        .host = args.host.value_or(CONF.MONITOR_API_LISTEN.text()),
        .port = args.port.value_or(CONF.MONITOR_API_LISTEN_PORT.integer()),
        .certfile = args.certfile.value_or(""),
        .keyfile = args.keyfile.value_or("")};
    return zelvan_client::hidden_traceback([&] { return run_service(service); }, /*show_tb=*/true);
}

}  // namespace
}  // namespace zelvan_monitor

int main(int argc, char** argv) {
    return zelvan_monitor::run_program(argc, argv, zelvan_monitor::serve);
}
