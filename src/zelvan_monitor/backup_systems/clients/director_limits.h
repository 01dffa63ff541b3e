#pragma once

// How long the steps of a change on a director may take, each at its limit.

#include <chrono>

#include "toolkit/ssh/session.h"

namespace zelvan_monitor {

/// How long a keeper waits for the lock of a director that another change holds.
inline constexpr std::chrono::seconds LOCK_PATIENCE{60};

inline constexpr std::chrono::seconds RELOAD_TIMEOUT{30};
/// A reload that overlaps another, such as an operator's, is refused in the same words as a bad
/// one, and is tried again.
inline constexpr int RELOAD_ATTEMPTS = 3;
inline constexpr std::chrono::seconds RELOAD_PAUSE{1};

/// A reload with all its tries.
inline constexpr auto RELOAD_LIMIT =
    RELOAD_ATTEMPTS * RELOAD_TIMEOUT + (RELOAD_ATTEMPTS - 1) * RELOAD_PAUSE;

/// The reload of an undo, which tries refusals for as long as RELOAD_LIMIT, and then one more.
inline constexpr auto UNDO_RELOAD_LIMIT = RELOAD_LIMIT + RELOAD_PAUSE + RELOAD_TIMEOUT;

/// The steps of one change after the lock: six file operations at most, the keeper's answer to
/// the reload, and a minute for the caller's checks of its database locks.
inline constexpr auto CHANGE_LIMIT = 6 * toolkit::ssh::STEP_TIMEOUT + RELOAD_LIMIT +
                                     toolkit::ssh::STEP_TIMEOUT + std::chrono::seconds{60};

/// The longest that a change which fails holds a director, from the keeper's wait for the lock
/// to the last reload of its undo: the wait, the undo of what a dead keeper left, the change and
/// the undo. A lock that lets one change at a time reach a director must wait at least as long
/// before it gives up.
inline constexpr auto LONGEST_FAILING_CHANGE =
    LOCK_PATIENCE + RELOAD_LIMIT + CHANGE_LIMIT + UNDO_RELOAD_LIMIT;

}  // namespace zelvan_monitor
