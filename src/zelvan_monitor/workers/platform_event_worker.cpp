#include "zelvan_monitor/workers/platform_event_worker.h"

#include "toolkit/log/logger.h"
#include "zelvan_client/helpers/memoized.h"
#include "zelvan_client/os_clients/keystone_client.h"
#include "zelvan_client/os_clients/monitor_client.h"
#include "zelvan_monitor/settings.h"
#include "zelvan_monitor/workers/events_worker.h"

namespace zelvan_monitor::platform_event_worker {

using zelvan_client::Event;

namespace {

constexpr toolkit::log::Logger logger("zelvan_monitor.workers.platform_event_worker");

auto admin_monitor_client = zelvan_client::memoized([] {
    return get_monitor_client(CONF, get_admin_keystone_client(CONF, /*domain=*/false).session);
});

void on_node_deleted(const Event& event) {
    const auto name = event.payload_text("/object/name");
    const auto& client = admin_monitor_client();
    try {
        client.zabbix_hosts_delete(name);
    } catch (const zelvan_client::ClientException& error) {
        // Turned down for good, as when the node had no host. Any other error brings a retry.
        logger.error("{}", error.what());
    }
}

}  // namespace

void start_listener() {
    const WorkerKind ZelvanEventsWorker{
        .name = "ZelvanEventsWorker",
        .QUEUE_PREFIX = "monitor_zelvan_events",
        .event_handlers = {{"zelvan_hostwatch.node.deleted", on_node_deleted}}};
    const zelvan_client::ServiceConfig ZELVAN_SERVICE_CONFIG{
        .vhost = CONF.RABBIT_QUEUES["VHOST"].text(),
        .exchange = zelvan_client::EXCHANGE_NAME,
        .topic = zelvan_client::TOPIC,
        .parser = Event::parse,
        .message_key = "zelvan.message",
        .notification_members = {{"event_type"}, {"payload", "object", "name"}}};
    run_worker(ZelvanEventsWorker, ZELVAN_SERVICE_CONFIG);
}

}  // namespace zelvan_monitor::platform_event_worker
