#pragma once

#include <memory>

#include "zelvan_client/api/application.h"

namespace zelvan_monitor {

/// The application's settings as the configuration gives them.
struct AppConfig : zelvan_client::AppSettings {
    AppConfig();
};

/// Builds the HTTP API. It opens no connection and starts no thread, so the process may still
/// fork. Throws ConfigError for a configuration with which it could not serve.
std::unique_ptr<zelvan_client::Application> create_app(
    zelvan_client::AppSettings conf = AppConfig());

}  // namespace zelvan_monitor
