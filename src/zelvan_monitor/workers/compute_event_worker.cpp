#include "zelvan_monitor/workers/compute_event_worker.h"

#include "toolkit/log/logger.h"
#include "zelvan_monitor/api/api_support.h"
#include "zelvan_monitor/backup_systems/backup_locks.h"
#include "zelvan_monitor/backup_systems/backup_managers.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_factory.h"
#include "zelvan_monitor/settings.h"
#include "zelvan_monitor/workers/events_worker.h"

namespace zelvan_monitor::compute_event_worker {

using zelvan_client::Event;

namespace {

using toolkit::collect;

constexpr toolkit::log::Logger logger("zelvan_monitor.workers.compute_event_worker");

/// One group for each domain, in the order in which the domains first appear.
std::vector<std::vector<BackupTemplates>> by_domain(const std::vector<BackupTemplates>& templates) {
    std::vector<std::vector<BackupTemplates>> groups;
    for (const auto& each : templates) {
        const auto group =
            std::ranges::find(groups, each.domain_id, [](auto& g) { return g.front().domain_id; });
        (group == groups.end() ? groups.emplace_back() : *group).push_back(each);
    }
    return groups;
}

/// The director first: the rows are the only record of what is still to be removed there.
void remove_from_domain(const std::string& instance_id,
                        const std::vector<BackupTemplates>& templates,
                        std::vector<ServerBackupTemplates> assignments,
                        const toolkit::sql::NamedLocks::Guard& lock) {
    const auto system = get_backup_system(templates.front());
    logger.debug("Disabling templates {} for backup system {}.",
                 toolkit::join(collect(templates, &BackupTemplates::name)),
                 toolkit::json::dump(system.to_dict()));
    const auto confirm = [&] { lock.check(); };
    get_backup_system_client(system)->disable_backup(instance_id, templates, confirm);

    const auto ids = collect(templates, &BackupTemplates::id);
    std::erase_if(assignments, [&](const auto& row) {
        return !toolkit::contains(ids, row.backup_templates_id);
    });
    confirm();
    ServerBackupTemplatesManager::delete_all(assignments);
}

void remove_server_templates(const Event& event) {
    const auto instance_id = event.payload_text("/instance_id");
    logger.debug(R"(Removing templates for instance "{}".)", instance_id);
    const auto lock = lock_server(instance_id, LISTENER_PATIENCE);
    const auto assignments = assignments_of(instance_id);
    const auto ids = template_ids_of(assignments);
    if (ids.empty()) {
        logger.debug("No template ids found. Exiting.");
        return;
    }
    logger.debug("Found template ids: [{}].", toolkit::join(ids));
    // A job runs on although its template was deleted, so such templates count too.
    const auto templates = BackupTemplatesManager::get_many(
        {.filters = {column<&BackupTemplates::id>.in(ids)}, .exclude_deleted = false});
    for (const auto& group : by_domain(templates))
        remove_from_domain(instance_id, group, assignments, lock);
}

}  // namespace

void start_listener() {
    private_key_type();  // A missing key should stop the start, not the first clean-up.
    const WorkerKind NovaEventsWorker{
        .name = "NovaEventsWorker",
        .QUEUE_PREFIX = "monitor_nova_events",
        .event_handlers = {{"compute.instance.delete.end", remove_server_templates}}};
    const zelvan_client::ServiceConfig NOVA_SERVICE_CONFIG{.vhost = CONF.NOVA_RABBIT_VHOST.text(),
                                                           .exchange = "nova",
                                                           .topic = "notifications",
                                                           .parser = Event::parse,
                                                           .message_key = "oslo.message"};
    run_worker(NovaEventsWorker, NOVA_SERVICE_CONFIG);
}

}  // namespace zelvan_monitor::compute_event_worker
