#include "zelvan_monitor/backup_systems/clients/backup_client_factory.h"

#include <fmt/format.h>

#include "zelvan_monitor/backup_systems/clients/bareos_director_client.h"

namespace zelvan_monitor {

std::unique_ptr<BackupSystemBaseClient> get_backup_system_client(
    const BackupSystems& backup_system) {
    if (backup_system.backup_system != BackupSystemEnum::BAREOS) {
        throw UnsupportedBackupSystem(
            fmt::format("Backup system of type {} is not supported.", backup_system.backup_system));
    }
    return std::make_unique<BareosClient>(
        SshAccount{.host = backup_system.hostname, .pkey = backup_system.private_key});
}

}  // namespace zelvan_monitor
