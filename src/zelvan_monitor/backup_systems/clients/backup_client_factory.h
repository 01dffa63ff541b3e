#pragma once

#include <memory>

#include "zelvan_monitor/backup_systems/clients/backup_client_base.h"

namespace zelvan_monitor {

/// A newly connected client, or UnsupportedBackupSystem for an unknown kind.
std::unique_ptr<BackupSystemBaseClient> get_backup_system_client(
    const BackupSystems& backup_system);

}  // namespace zelvan_monitor
