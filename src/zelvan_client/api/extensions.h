#pragma once

// Entries for the setting EXTENSIONS. Each adds its hook to an application.

#include "zelvan_client/api/application.h"
#include "zelvan_client/api/hooks.h"

namespace zelvan_client {

inline void RequestID(Application& app) {
    app.hooks.emplace_back(with_request_id);
}

inline void RequestLog(Application& app) {
    app.hooks.emplace_back(with_request_log);
}

inline void Audit(Application& app) {
    if (app.settings.AUDIT_ENABLED) {
        app.hooks.emplace_back(std::bind_front(with_audit, app.settings.API_SERVICE_NAME));
    }
}

}  // namespace zelvan_client
