#include "zelvan_monitor/workers/events_worker.h"

#include "toolkit/lists.h"
#include "toolkit/log/logger.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using zelvan_client::Event;

namespace {

namespace json = toolkit::json;
using zelvan_client::ServiceConfig;

constexpr toolkit::log::Logger logger("zelvan_monitor.workers");

class EventsWorker final : public zelvan_client::BaseQueueWorker {
public:
    EventsWorker(toolkit::amqp::Connection& connection, ServiceConfig config,
                 const WorkerKind& kind)
        : BaseQueueWorker(connection, std::move(config), kind.QUEUE_PREFIX),
          handlers_(kind.event_handlers) {}

private:
    void _on_message(const toolkit::Json& body) override {
        const auto event = open_envelope(conf, body);
        if (!event || !handlers_.contains(event->type)) return;
        logger.debug("Processing message type: {}", event->type);
        handlers_.at(event->type)(*event);
    }

    EventHandlers handlers_;
};

}  // namespace

std::optional<Event> open_envelope(const ServiceConfig& conf, const toolkit::Json& body) {
    const auto& text = json::member(body, conf.message_key);
    if (!json::is_truthy(text)) return std::nullopt;
    if (!text.is_string())
        throw zelvan_client::MalformedMessage(conf.message_key + " is not JSON text.");
    auto event =
        conf.parser(json::parse(text.get_ref<const std::string&>(), conf.notification_members));
    if (!event.type.starts_with(conf.event_prefix) ||
        toolkit::contains(conf.skip_events, event.type)) {
        return std::nullopt;
    }
    return event;
}

void run_worker(const WorkerKind& kind, ServiceConfig conf) {
    logger.info("Started {}.", kind.name);
    conf.durable_exchange = CONF.RABBIT["DURABLE_EXCHANGES"].flag();
    toolkit::amqp::Connection connection(get_rabbit_broker_url(CONF, conf.vhost));
    EventsWorker(connection, std::move(conf), kind).run();
}

}  // namespace zelvan_monitor
