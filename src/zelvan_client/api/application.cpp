#include "zelvan_client/api/application.h"

#include "toolkit/raii.h"
#include "zelvan_client/api/hooks.h"

namespace zelvan_client {

using toolkit::http::Response;

namespace {

Response call_route(const Application& app, Request& request) {
    try {
        return app.routes->dispatch(request);
    } catch (const std::exception& error) {
        for (const auto& entry : app.error_handlers) {
            if (entry.exception(error)) return entry.handler(error, app.settings.TRACEBACK_ENABLED);
        }
        throw;
    }
}

Response call_hooks(const Application& app, std::size_t first, Request& request) {
    if (first == app.hooks.size()) return call_route(app, request);
    return app.hooks[first](request,
                            [&](Request& same) { return call_hooks(app, first + 1, same); });
}

Response answer(const Application& app, toolkit::http::Request received) {
    Request request(std::move(received));
    try {
        return app.wsgi_app(request);
    } catch (const std::exception& error) {
        return answer_outside(request, [&](Request&) {
            return UnknownErrorHandler.handler(error, app.settings.TRACEBACK_ENABLED);
        });
    }
}

Response refuse(int status, const std::string& message) {
    Request unread({.method = "-", .target = "-"});
    return answer_outside(unread, [&](Request&) { return error_response({status, message}); });
}

}  // namespace

Application::Application(AppSettings app_settings)
    : settings(std::move(app_settings)), wsgi_app([this](Request& request) {
          const toolkit::OnExit tear_down([this] {
              for (const auto& teardown : teardowns) teardown();
          });
          return call_hooks(*this, 0, request);
      }) {}

toolkit::http::Service Application::service() const {
    return {.answer = std::bind_front(answer, std::cref(*this)), .refuse = refuse};
}

}  // namespace zelvan_client
