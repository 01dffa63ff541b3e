#include "zelvan_monitor/api/monitor_api/api_app_factory.h"

#include "zelvan_client/api/auth_token.h"
#include "zelvan_client/api/extensions.h"
#include "zelvan_monitor/api/monitor_api/v1/api.h"
#include "zelvan_monitor/backup_systems/backup_models.h"
#include "zelvan_monitor/core/db_session.h"
#include "zelvan_monitor/settings.h"
#include "zelvan_monitor/zabbix/zabbix_account_model.h"

namespace zelvan_monitor {
namespace {

using namespace zelvan_client;

/// A missing key should stop the start, not the first request that needs it.
void read_encryption_keys() {
    zabbix_password_type();
    private_key_type();
}

void shutdown_session() {
    _db_session.remove();
}

void register_blueprints(Application& app) {
    app.routes = &api();
}

void register_errorhandlers(Application& app) {
    app.error_handlers = app.settings.ERROR_HANDLERS;
}

void register_middlewares(Application& app) {
    for (const auto& middleware : app.settings.WSGI_MIDDLEWARES) {
        app.wsgi_app = middleware(app.wsgi_app, CONF);
    }
}

void register_teardowns(Application& app) {
    app.teardowns.emplace_back(shutdown_session);
}

void initialize_extensions(Application& app) {
    for (const auto& extension : app.settings.EXTENSIONS) extension(app);
}

}  // namespace

AppConfig::AppConfig()
    : AppSettings{.WSGI_MIDDLEWARES = {auth_token},
                  .ERROR_HANDLERS = {APIErrorHandler, LostLockHandler, StillLockedHandler,
                                     ClientErrorHandler, UnknownErrorHandler},
                  .EXTENSIONS = {RequestID, RequestLog, Audit},
                  .API_SERVICE_NAME = "monitor",
                  .AUDIT_ENABLED = CONF.MONITOR_API_AUDIT_ENABLED.flag(),
                  .TRACEBACK_ENABLED = CONF.TRACEBACK_ENABLED.flag()} {}

std::unique_ptr<Application> create_app(AppSettings conf) {
    read_encryption_keys();
    auto app = std::make_unique<Application>(std::move(conf));
    register_blueprints(*app);
    register_errorhandlers(*app);
    register_middlewares(*app);
    register_teardowns(*app);
    initialize_extensions(*app);
    return app;
}

}  // namespace zelvan_monitor
