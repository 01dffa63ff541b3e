#pragma once

// How records travel. Logger names form a tree at their dots, with "" as the root. A record is
// made if it reaches the level of the nearest configured logger, and goes to that logger's
// handlers and, while `propagate` allows, to those of the loggers above it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/log/record.h"

namespace toolkit::log {

/// Adjusts a handler's copy of a record.
using Filter = std::function<void(Record&)>;

/// Takes a record and its formatted text. It is called from any thread and must not throw.
using Sink = std::function<void(const Record&, std::string_view text)>;

void write_to_standard_error(const Record& record, std::string_view text);

/// The filter that gives a record the `request_info` of the thread's current RequestScope.
void add_request_info(Record& record);

/// Names the request that this thread works on for as long as it lives.
class RequestScope {
public:
    explicit RequestScope(std::string request_info);
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
    ~RequestScope();

private:
    std::string outer_;
};

struct HandlerConfig {
    Sink sink;
    std::string formatter;
    std::vector<std::string> filters;
    Level level{};
};

struct LoggerConfig {
    std::optional<Level> level;  ///< When absent, that of the logger above.
    std::vector<std::string> handlers;
    bool propagate = true;
};

struct Config {
    std::map<std::string, std::string_view> formatters;
    std::map<std::string, Filter> filters;
    std::map<std::string, HandlerConfig> handlers;
    std::map<std::string, LoggerConfig, std::less<>> loggers;
};

// The process's configuration. Change it only while no other thread logs.

/// Throws std::out_of_range when `config` uses a name that it does not define.
void configure(Config config);

const Config& current_config();

/// Closes the sinks and returns to the initial state: INFO and above go to standard error.
void reset();

bool is_enabled(std::string_view logger, Level level);
void dispatch(const Record& record);

}  // namespace toolkit::log
