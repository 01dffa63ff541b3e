#include "zelvan_monitor/logging_setup.h"

#include "zelvan_client/helpers/log.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

namespace log = toolkit::log;

namespace {

bool is_empty(const log::Config& config) {
    return config.formatters.empty() && config.filters.empty() && config.handlers.empty() &&
           config.loggers.empty();
}

}  // namespace

log::Config LOGGING() {
    const log::LoggerConfig own{.handlers = {"consoleTraceback"}, .propagate = false};
    const log::LoggerConfig library{log::Level::Warning, {"console"}, /*propagate=*/false};
    // The listeners' broker connection tells at DEBUG how it paces what it is sent.
    const log::LoggerConfig broker{.handlers = {"console"}, .propagate = false};
    return {
        .formatters = {{"default", log::DEFAULT_FORMAT},
                       {"simple", "{asctime}.{msecs} {process} {levelname} {name} [-] {message}"}},
        .filters = {{"displayTraceback",
                     zelvan_client::FilterWithExceptions{CONF.TRACEBACK_ENABLED.flag()}},
                    {"request", zelvan_client::RequestFilter{}}},
        .handlers = {{"console", {log::write_to_standard_error, "default", {"request"}}},
                     {"consoleTraceback",
                      {log::write_to_standard_error, "default", {"request", "displayTraceback"}}}},
        .loggers = {{"", own},
                    {MODULE_NAME, own},
                    {"zelvan_client", own},
                    {"__main__", own},
                    {"toolkit.http", library},
                    {"zelvan_client.os_clients", library},
                    {"toolkit.amqp", broker},
                    {"toolkit.sql", library}},
    };
}

std::shared_ptr<zelvan_client::RavenClient> get_module_raven_client() {
    return zelvan_client::get_raven_client(MODULE_NAME, CONF);
}

void setup_logging(const LoggingOptions& options) {
    const auto level = options.debug ? log::Level::Debug : log::parse_level(CONF.LOG_LEVEL.text());
    auto config = options.logging_conf && !is_empty(*options.logging_conf) ? *options.logging_conf
                                                                           : LOGGING();
    if (!options.logfile.empty()) {
        config.handlers["file"] = {zelvan_client::SafeFileHandler(options.logfile),
                                   "default",
                                   {"request", "displayTraceback"}};
    }
    for (auto& [name, logger] : config.loggers) {
        if (!options.logfile.empty()) logger.handlers.emplace_back("file");
        if (!logger.level) logger.level = level;
    }
    log::configure(std::move(config));

    if (CONF.SENTRY["ENABLED"].flag()) {
        setup_sentry_handler(get_module_raven_client(), {MODULE_NAME, "__main__", "zelvan_client"},
                             log::parse_level(CONF.SENTRY["LOG_LEVEL"].text()));
    }
}

}  // namespace zelvan_monitor
