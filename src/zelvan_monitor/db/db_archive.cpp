#include "zelvan_monitor/db/db_archive.h"

#include "zelvan_monitor/backup_systems/backup_models.h"
#include "zelvan_monitor/db/migration.h"
#include "zelvan_monitor/zabbix/zabbix_account_model.h"

namespace zelvan_monitor::db_archive {

std::int64_t main(const zelvan_client::PurgeOptions& options) {
    Base base;
    register_table<Zabbix>(base);
    register_table<BackupSystems>(base);
    register_table<BackupTemplates>(base);
    register_table<ServerBackupTemplates>(base);
    auto engine = migration::open_maintenance_engine();
    return purge(*engine.connect(), base, options);
}

}  // namespace zelvan_monitor::db_archive
