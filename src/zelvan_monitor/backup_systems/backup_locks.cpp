#include "zelvan_monitor/backup_systems/backup_locks.h"

#include <string>

#include "zelvan_monitor/core/db_session.h"

namespace zelvan_monitor {
namespace {

constexpr std::chrono::seconds PATIENCE{90};

}  // namespace

sql::NamedLocks::Guard lock_server(std::string_view instance_id) {
    return get_db_engine().lock("server " + std::string(instance_id), PATIENCE);
}

sql::NamedLocks::Guard lock_templates(std::string_view domain_id) {
    return get_db_engine().lock("templates " + std::string(domain_id), PATIENCE);
}

}  // namespace zelvan_monitor
