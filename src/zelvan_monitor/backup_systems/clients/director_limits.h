#pragma once

// How long the steps of a change on a director may take, each at its limit.

#include <chrono>

#include "toolkit/ssh/session.h"

namespace zelvan_monitor {

/// How long a keeper waits for the lock of a director that another change holds.
inline constexpr std::chrono::seconds LOCK_PATIENCE{60};

inline constexpr std::chrono::seconds RELOAD_TIMEOUT{30};
/// How long a reload that was asked to end at its time-out may take to do so before it is killed.
inline constexpr std::chrono::seconds RELOAD_GRACE{5};
/// A reload that overlaps another, such as an operator's, is refused in the same words as a bad
/// one, and is tried again.
inline constexpr int RELOAD_ATTEMPTS = 3;
inline constexpr std::chrono::seconds RELOAD_PAUSE{1};

/// One try of a reload, to its end for sure.
inline constexpr auto RELOAD_TRY = RELOAD_TIMEOUT + RELOAD_GRACE;

/// A reload with all its tries.
inline constexpr auto RELOAD_LIMIT =
    RELOAD_ATTEMPTS * RELOAD_TRY + (RELOAD_ATTEMPTS - 1) * RELOAD_PAUSE;

/// The reload of an undo, which tries refusals for as long as RELOAD_LIMIT, and then one more.
inline constexpr auto UNDO_RELOAD_LIMIT = RELOAD_LIMIT + RELOAD_PAUSE + RELOAD_TRY;

/// The steps of one change after the lock: six file operations at most, the keeper's answer to
/// the reload, and a minute for the caller's checks of its database locks.
inline constexpr auto CHANGE_LIMIT = 6 * toolkit::ssh::STEP_TIMEOUT + RELOAD_LIMIT +
                                     toolkit::ssh::STEP_TIMEOUT + std::chrono::seconds{60};

/// A second keeper, started when the first is not heard: its wait for the lock, and the undo of
/// what the first left, with its reload.
inline constexpr auto RECOVERY_LIMIT = LOCK_PATIENCE + RELOAD_LIMIT;

/// The longest that a change which fails holds a director, from the keeper's wait for the lock
/// to the last reload of its undo, or of the second keeper's: the wait, the undo of what a dead
/// keeper left, the change, the undo, and the recovery. A lock that lets one change at a time reach
/// a director must wait at least as long before it gives up.
inline constexpr auto LONGEST_FAILING_CHANGE =
    LOCK_PATIENCE + RELOAD_LIMIT + CHANGE_LIMIT + UNDO_RELOAD_LIMIT + RECOVERY_LIMIT;

}  // namespace zelvan_monitor
