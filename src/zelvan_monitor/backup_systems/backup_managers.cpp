#include "zelvan_monitor/backup_systems/backup_managers.h"

namespace zelvan_monitor {

BackupTemplates BackupTemplatesManager::delete_(const BackupTemplates& instance) {
    ServerBackupTemplatesManager::delete_all(assignments_of(instance));
    return SoftDeleteDBManager::delete_(instance);
}

std::vector<ServerBackupTemplates> assignments_of(const BackupTemplates& backup_template) {
    return ServerBackupTemplatesManager::get_many(
        where(column<&ServerBackupTemplates::backup_templates_id> == backup_template.id));
}

std::vector<ServerBackupTemplates> assignments_of(std::string_view instance_id) {
    return ServerBackupTemplatesManager::get_many(
        where(column<&ServerBackupTemplates::instance_id> == instance_id));
}

std::vector<std::int64_t> template_ids_of(const std::vector<ServerBackupTemplates>& assignments) {
    return toolkit::distinct(
        toolkit::collect(assignments, &ServerBackupTemplates::backup_templates_id));
}

}  // namespace zelvan_monitor
