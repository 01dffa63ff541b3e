#include "zelvan_monitor/db/migration.h"

#include "toolkit/sql/migrate.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor::migration {

toolkit::sql::Engine open_maintenance_engine() {
    return toolkit::sql::Engine(get_db_connection_url(CONF));
}

std::int64_t db_version() {
    auto engine = open_maintenance_engine();
    return applied_version(*engine.connect());
}

std::int64_t db_migrate() {
    if (CONF.DB["ENGINE"].text() == "sqlite") {
        create_directories(std::filesystem::absolute(CONF.DB["NAME"].text()).parent_path());
    }
    auto engine = open_maintenance_engine();
    return upgrade(engine, REPOSITORY_PATH);
}

}  // namespace zelvan_monitor::migration
