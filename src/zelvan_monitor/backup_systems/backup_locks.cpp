#include "zelvan_monitor/backup_systems/backup_locks.h"

#include <string>

#include "zelvan_monitor/core/db_session.h"

namespace zelvan_monitor {

sql::NamedLocks::Guard lock_server(std::string_view instance_id,
                                   std::chrono::milliseconds patience) {
    return get_db_engine().lock("server " + std::string(instance_id), patience);
}

sql::NamedLocks::Guard lock_templates(std::string_view domain_id,
                                      std::chrono::milliseconds patience) {
    return get_db_engine().lock("templates " + std::string(domain_id), patience);
}

}  // namespace zelvan_monitor
