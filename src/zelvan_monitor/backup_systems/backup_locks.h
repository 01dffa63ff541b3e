#pragma once

// A change of backups reads rows, then changes a director, then writes rows. These locks keep two
// such changes, in whichever processes, from interleaving and leaving the two sides at odds.
// Who needs both takes the server's first.

#include <string_view>

#include "toolkit/sql/named_locks.h"

namespace zelvan_monitor {

/// Held by whatever changes a server's assignments.
toolkit::sql::NamedLocks::Guard lock_server(std::string_view instance_id);

/// Held while a template of the domain is assigned or deleted, so that no assignment ever names a
/// deleted template.
toolkit::sql::NamedLocks::Guard lock_templates(std::string_view domain_id);

}  // namespace zelvan_monitor
