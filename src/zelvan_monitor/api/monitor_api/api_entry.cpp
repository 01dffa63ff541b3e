// The API as a module for uWSGI: --plugin 0:symcall --dlopen api_entry.so --symcall application

#include <fmt/format.h>

#include <cstdlib>

#include "toolkit/http/uwsgi.h"
#include "zelvan_monitor/api/monitor_api/api_app_factory.h"

namespace {

/// Loading a module cannot fail by an exception, so a bad configuration ends the server here.
toolkit::http::Service load_service() noexcept {
    try {
        // Never destroyed: the server's threads may still run while its process exits.
        static const auto* const app = zelvan_monitor::create_app().release();
        return app->service();
    } catch (const std::exception& error) {
        fmt::print(stderr, "api_entry: {}\n", error.what());
        std::_Exit(EXIT_FAILURE);
    }
}

const auto service = load_service();

}  // namespace

extern "C" int application(wsgi_request* request) {
    return serve_uwsgi(request, service);
}
