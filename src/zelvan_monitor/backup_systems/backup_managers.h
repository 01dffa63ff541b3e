#pragma once

#include "zelvan_monitor/backup_systems/backup_models.h"
#include "zelvan_monitor/core/db_managers.h"

namespace zelvan_monitor {

struct BackupTemplatesManager
    : ValidatorMixin<SoftDeleteDBManager<BackupTemplatesManager, BackupTemplates>> {
    /// Deletes the template's live assignments first. It contacts no director.
    static BackupTemplates delete_(const BackupTemplates& instance);
};

struct ServerBackupTemplatesManager
    : ValidatorMixin<SoftDeleteDBManager<ServerBackupTemplatesManager, ServerBackupTemplates>> {};

struct BackupSystemsManager
    : ValidatorMixin<SoftDeleteDBManager<BackupSystemsManager, BackupSystems>> {};

/// The live assignments of a template, and of a server.
std::vector<ServerBackupTemplates> assignments_of(const BackupTemplates& backup_template);
std::vector<ServerBackupTemplates> assignments_of(std::string_view instance_id);

/// The templates that the assignments name: each id once, in ascending order.
std::vector<std::int64_t> template_ids_of(const std::vector<ServerBackupTemplates>& assignments);

}  // namespace zelvan_monitor
