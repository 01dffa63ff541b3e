#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/http/server.h"
#include "zelvan_client/api/error_handlers.h"
#include "zelvan_client/api/route_group.h"
#include "zelvan_client/config.h"

namespace zelvan_client {

struct Application;

using Middleware = std::function<Handler(Handler, const Config&)>;
using Extension = std::function<void(Application&)>;

struct AppSettings {
    std::vector<Middleware> WSGI_MIDDLEWARES;
    std::vector<ErrorHandler> ERROR_HANDLERS;
    std::vector<Extension> EXTENSIONS;
    std::string API_SERVICE_NAME;
    bool AUDIT_ENABLED = false;
    bool TRACEBACK_ENABLED = false;
};

/// An HTTP application. A request passes the middlewares, then the hooks, then its route; an
/// error of the route becomes an answer before the hooks see it, and the teardowns run last.
/// Once it is set up, any thread may use it.
struct Application {
    /// Is given the request and the rest of the way.
    using Hook = std::function<toolkit::http::Response(Request&, const Handler& next)>;

    explicit Application(AppSettings app_settings);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application() = default;

    /// What an HTTP server needs to serve the application, which must outlive it.
    toolkit::http::Service service() const;

    const AppSettings settings;
    const RouteGroup* routes = nullptr;
    std::vector<ErrorHandler> error_handlers;  ///< The first that takes an error answers it.
    std::vector<Hook> hooks;                   ///< Outermost first.
    std::vector<std::function<void()>> teardowns;

    /// Where a request enters. A middleware replaces it with a handler that wraps it.
    Handler wsgi_app;
};

}  // namespace zelvan_client
