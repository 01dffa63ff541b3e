#include "zelvan_monitor/backup_systems/backup_locks.h"

#include <string>

#include "zelvan_monitor/backup_systems/clients/director_limits.h"
#include "zelvan_monitor/core/db_session.h"

namespace zelvan_monitor {
namespace {

/// Each lock is held across a change on a director, which may fail at its slowest; what the
/// holder does before and after it, with the database, Nova and Keystone, takes the rest.
constexpr auto PATIENCE = LONGEST_FAILING_CHANGE + std::chrono::minutes{2};

}  // namespace

sql::NamedLocks::Guard lock_server(std::string_view instance_id) {
    return get_db_engine().lock("server " + std::string(instance_id), PATIENCE);
}

sql::NamedLocks::Guard lock_templates(std::string_view domain_id) {
    return get_db_engine().lock("templates " + std::string(domain_id), PATIENCE);
}

}  // namespace zelvan_monitor
