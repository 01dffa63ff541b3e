#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/log/config.h"
#include "zelvan_client/helpers/sentry.h"

namespace zelvan_monitor {

/// The template of every program's logging.
toolkit::log::Config LOGGING();

std::shared_ptr<zelvan_client::RavenClient> get_module_raven_client();

struct LoggingOptions {
    std::optional<toolkit::log::Config> logging_conf;  ///< In place of the template, unless empty.
    bool debug = false;                                ///< In place of LOG_LEVEL.
    std::string logfile;                               ///< Written beside standard error.
};

/// Call it before any thread is started.
void setup_logging(const LoggingOptions& options = {});

}  // namespace zelvan_monitor
