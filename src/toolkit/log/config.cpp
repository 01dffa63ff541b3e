#include "toolkit/log/config.h"

#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "toolkit/os/files.h"

namespace toolkit::log {
namespace {

thread_local std::string current_request_info;

Config initial_config() {
    return {.formatters = {{"default", DEFAULT_FORMAT}},
            .filters = {{"request", add_request_info}},
            .handlers = {{"console", {write_to_standard_error, "default", {"request"}}}},
            .loggers = {{"", {Level::Info, {"console"}}}}};
}

Config& active_config() {
    static Config config = initial_config();
    return config;
}

/// Calls `visit` for each configured logger from `name` up to the root, while it returns true.
void walk_up(std::string_view name, std::predicate<const LoggerConfig&> auto visit) {
    const auto& loggers = active_config().loggers;
    while (true) {
        const auto found = loggers.find(name);
        if ((found != loggers.end() && !visit(found->second)) || name.empty()) return;
        const auto dot = name.rfind('.');
        name = name.substr(0, dot == std::string_view::npos ? 0 : dot);
    }
}

void handle(const HandlerConfig& handler, Record record) {
    if (record.level < handler.level) return;
    const auto& config = active_config();
    for (const auto& filter : handler.filters) config.filters.at(filter)(record);
    handler.sink(record, format_record(config.formatters.at(handler.formatter), record));
}

void require_defined(const auto& definitions, const std::string& name) {
    if (!definitions.contains(name)) {
        throw std::out_of_range("The logging configuration does not define " + name + ".");
    }
}

}  // namespace

void write_to_standard_error(const Record& /*record*/, std::string_view text) {
    write_all(STDERR_FILENO, text);
}

void add_request_info(Record& record) {
    if (!current_request_info.empty()) record.request_info = current_request_info;
}

RequestScope::RequestScope(std::string request_info)
    : outer_(std::exchange(current_request_info, std::move(request_info))) {}

RequestScope::~RequestScope() {
    current_request_info = std::move(outer_);
}

void configure(Config config) {
    for (const auto& [name, logger] : config.loggers) {
        for (const auto& handler : logger.handlers) require_defined(config.handlers, handler);
    }
    for (const auto& [name, handler] : config.handlers) {
        require_defined(config.formatters, handler.formatter);
        for (const auto& filter : handler.filters) require_defined(config.filters, filter);
    }
    active_config() = std::move(config);
}

const Config& current_config() {
    return active_config();
}

void reset() {
    configure(initial_config());
}

bool is_enabled(std::string_view logger, Level level) {
    std::optional<Level> threshold;
    walk_up(logger, [&](const LoggerConfig& config) {
        threshold = config.level;
        return !threshold;
    });
    return level >= threshold.value_or(Level::Warning);
}

void dispatch(const Record& record) {
    walk_up(record.name, [&](const LoggerConfig& logger) {
        for (const auto& name : logger.handlers) handle(active_config().handlers.at(name), record);
        return logger.propagate;
    });
}

}  // namespace toolkit::log
