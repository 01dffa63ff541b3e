#include "zelvan_client/helpers/sentry.h"

#include <fmt/format.h>

#include "toolkit/crypto.h"
#include "toolkit/date_time.h"
#include "toolkit/encoding.h"
#include "toolkit/http/client.h"
#include "toolkit/log/config.h"
#include "toolkit/regex.h"
#include "toolkit/text.h"
#include "zelvan_client/helpers/log.h"

namespace zelvan_client {
namespace {

namespace http = toolkit::http;
namespace log = toolkit::log;

constexpr std::size_t MAX_WAITING = 100;
constexpr std::size_t EVENT_ID_BYTES = 16;
constexpr std::chrono::seconds SEND_TIMEOUT{10};
constexpr std::chrono::seconds EXIT_PATIENCE{2};

http::Request request_for(const std::string& dsn) {
    // SCHEME://KEY[:SECRET]@HOST[/PREFIX]/PROJECT
    const auto groups = toolkit::Regex(R"(^(https?)://(\w+)(?::\w*)?@(.+)/(\w+)$)").search(dsn);
    if (groups.empty()) throw ConfigError("The option SENTRY.DSN is not a Sentry DSN.");
    return {.method = http::Method::Post,
            .target = fmt::format("{}://{}/api/{}/envelope/", groups[1], groups[3], groups[4]),
            .headers = {
                {"Content-Type", "application/x-sentry-envelope"},
                {"X-Sentry-Auth",
                 fmt::format("Sentry sentry_version=7, sentry_client=zelvan_client, sentry_key={}",
                             groups[2])}}};
}

std::string envelope_of(const log::Record& record, const std::string& module_name) {
    using toolkit::json::dump;
    const auto id = toolkit::to_hex(toolkit::crypto::random_bytes(EVENT_ID_BYTES));
    const auto event = dump({
        {"event_id", id},
        {"timestamp", toolkit::to_iso_text(toolkit::utc_now()) + "Z"},
        {"platform", "native"},
        {"level", record.level >= log::Level::Critical
                      ? "fatal"
                      : toolkit::to_lower(level_name(record.level))},
        {"logger", record.name},
        {"logentry", {{"message", record.message}}},
        {"tags", {{"module", module_name}}},
        {"extra", {{"request_info", record.request_info}, {"traceback", record.traceback}}},
    });
    return fmt::format("{}\n{}\n{}\n", dump({{"event_id", id}}),
                       dump({{"type", "event"}, {"length", event.size()}}), event);
}

}  // namespace

RavenClient::RavenClient(std::string module_name, const std::string& dsn)
    : module_name_(std::move(module_name)),
      request_(request_for(dsn)),
      sender_(std::bind_front(&RavenClient::deliver, this)) {}

RavenClient::~RavenClient() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, EXIT_PATIENCE, [&] { return envelopes_.empty(); });
}

void RavenClient::capture(const log::Record& record) {
    auto envelope = envelope_of(record, module_name_);
    const std::scoped_lock lock(mutex_);
    if (envelopes_.size() < MAX_WAITING) envelopes_.push_back(std::move(envelope));
    changed_.notify_all();
}

void RavenClient::deliver(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [&] { return !envelopes_.empty(); }) &&
           !stop.stop_requested()) {
        auto request = request_;
        request.body = envelopes_.front();
        lock.unlock();
        try {
            http::send(request, SEND_TIMEOUT, stop);
        } catch (const http::TransportError&) {  // NOLINT(bugprone-empty-catch)
            // Logging this could make another report, and so on without end.
        }
        lock.lock();
        envelopes_.pop_front();
        changed_.notify_all();
    }
}

std::shared_ptr<RavenClient> get_raven_client(std::string module_name, const Config& conf) {
    return std::make_shared<RavenClient>(std::move(module_name), conf.SENTRY["DSN"].text());
}

void setup_sentry_handler(std::shared_ptr<RavenClient> client,
                          const std::vector<std::string>& modules, log::Level level) {
    auto config = log::current_config();
    config.formatters["sentry"] = "";  // The report is made from the record, not from a line.
    config.filters["sentry"] = RequestFilter{};
    config.handlers["sentry"] = {
        .sink = [client = std::move(client)](const log::Record& record,
                                             std::string_view) { client->capture(record); },
        .formatter = "sentry",
        .filters = {"sentry"},
        .level = level};
    for (const auto& module : modules) config.loggers[module].handlers.emplace_back("sentry");
    log::configure(std::move(config));
}

}  // namespace zelvan_client
