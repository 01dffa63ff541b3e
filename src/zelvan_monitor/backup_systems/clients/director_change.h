#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/ssh/command.h"

namespace zelvan_monitor {

/// The right to change a director's files, which one holder has at a time, on whatever machine.
///
/// A shell on the director host holds the lock and watches the files that it is told to guard.
/// Unless the change is kept, it puts them back as they were and has the director read them anew.
/// It does so, and frees the lock, also when this process dies or the connection breaks. Should
/// the shell itself die, its record of the change stays on the host, and the next keeper there
/// undoes the change before anything else.
///
/// The keeper, director_keeper.sh, speaks in lines over the command's standard streams:
/// - It is started as `sh -c SCRIPT sh PATIENCE LEASE DIRECTORY RELOAD FILE...`. Within PATIENCE
///   seconds it takes `flock` on DIRECTORY. It undoes what a dead keeper's record names, with a
///   reload, hard-links each FILE that exists to FILE.old.tmp, records which FILE existed, and then
///   writes "lock taken". If it cannot, it writes why, or nothing, and exits with a failure.
/// - It then reads lines, for at most LEASE seconds in all. This side sends "reloading" before it
///   has the director read the changed files, and then "keep" to keep the change, or "undo".
/// - On "keep" it drops the record and the links, writes "kept" and exits with 0. On any other
///   line, on end of input (this process died or the connection broke) and when the lease runs
///   out, it puts back each FILE that was replaced or removed and removes each that is new. If it
///   changed anything after "reloading", it then runs the shell command RELOAD, which ends with 0
///   once the director has read its files anew. If all that succeeds it drops the record and writes
///   "undone"; otherwise it writes why, and the record stays for the next keeper. It exits with 1,
///   which frees the lock. It ignores SIGPIPE, so a lost connection cannot stop it halfway.
class DirectorChange {
public:
    struct Terms {
        std::string directory;
        std::string reload;  ///< RELOAD above.
        std::chrono::seconds reload_limit;
        /// How long the change may take from the lock on; the keeper undoes it after that.
        std::chrono::seconds lease;
    };

    /// The change was not kept, or it cannot be known whether it was.
    struct Unconfirmed : std::runtime_error {
        using runtime_error::runtime_error;
    };

    /// No answer came from the keeper, which may have died.
    struct Unheard : std::runtime_error {
        using runtime_error::runtime_error;
    };

    /// Waits for the lock. `guarded_files` may only be replaced by renaming, or removed, and are
    /// put back in the order given. Failures are BackupSystemError.
    DirectorChange(const toolkit::ssh::Session& session, Terms terms,
                   const std::vector<std::string>& guarded_files = {});
    DirectorChange(const DirectorChange&) = delete;
    DirectorChange& operator=(const DirectorChange&) = delete;

    /// Tells the keeper to undo the change unless it was kept or undone, without waiting for it.
    ~DirectorChange();

    /// From now on the director may read the changed files, and an undo has it read them again.
    void reloading();

    /// When it returns, the lock was held throughout and the files stay as they are. Otherwise
    /// it throws Unconfirmed; it does so, and sends nothing, once too little of the lease is left.
    void commit();

    /// When it returns, the files are as they were and the director has read them since they
    /// were put back, or has read no other state of them. A keeper that answers that it could
    /// not is a BackupSystemError; one that does not answer is Unheard.
    void undo();

private:
    toolkit::ssh::Command keeper_;
    Terms terms_;
    std::chrono::steady_clock::time_point taken_;
    bool finished_ = false;
};

}  // namespace zelvan_monitor
