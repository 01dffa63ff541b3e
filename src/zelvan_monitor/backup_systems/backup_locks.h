#pragma once

// A change of backups reads rows, then changes a director, then writes rows. These locks keep two
// such changes, in whichever processes, from interleaving and leaving the two sides at odds.
// Who needs both takes the server's first.

#include <chrono>
#include <string_view>

#include "toolkit/sql/named_locks.h"
#include "zelvan_monitor/backup_systems/clients/director_limits.h"

namespace zelvan_monitor {

/// How long a request waits for another change that holds its lock: as long as that change may
/// hold a director while it fails at its slowest, and two minutes for what the holder does with
/// the database, Nova and Keystone before and after. So a request fails only behind one that is
/// stuck.
inline constexpr std::chrono::milliseconds REQUEST_PATIENCE =
    LONGEST_FAILING_CHANGE + std::chrono::minutes{2};

/// How long a listener's clean-up waits. A listener handles one message at a time, so it gives up
/// soon, and the message comes back later, rather than hold up every message behind it.
inline constexpr std::chrono::milliseconds LISTENER_PATIENCE = std::chrono::seconds{5};

/// Held by whatever changes a server's assignments. Throws LockTimeoutError when another holds
/// it for longer than `patience`.
toolkit::sql::NamedLocks::Guard lock_server(std::string_view instance_id,
                                            std::chrono::milliseconds patience);

/// Held while a template of the domain is assigned or deleted, so that no assignment ever names a
/// deleted template.
toolkit::sql::NamedLocks::Guard lock_templates(std::string_view domain_id,
                                               std::chrono::milliseconds patience);

}  // namespace zelvan_monitor
