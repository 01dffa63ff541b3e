#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/http/message.h"
#include "toolkit/log/record.h"
#include "zelvan_client/config.h"

namespace zelvan_client {

/// Reports log records to a Sentry server from a thread of its own. Reports that cannot be
/// delivered, or that pile up, are dropped.
class RavenClient {
public:
    /// Throws ConfigError for a malformed DSN.
    RavenClient(std::string module_name, const std::string& dsn);
    RavenClient(const RavenClient&) = delete;
    RavenClient& operator=(const RavenClient&) = delete;

    /// Gives the reports that are still waiting a moment to leave.
    ~RavenClient();

    /// Never blocks.
    void capture(const toolkit::log::Record& record);

private:
    void deliver(const std::stop_token& stop);

    const std::string module_name_;
    const toolkit::http::Request request_;  ///< All but the body.

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::string> envelopes_;  ///< The first stays here until it has been sent.
    std::jthread sender_;
};

/// A client for the server at SENTRY.DSN.
std::shared_ptr<RavenClient> get_raven_client(std::string module_name, const Config& conf);

/// Adds to the current logging configuration: the named loggers report from `level` upwards.
void setup_sentry_handler(std::shared_ptr<RavenClient> client,
                          const std::vector<std::string>& modules, toolkit::log::Level level);

}  // namespace zelvan_client
