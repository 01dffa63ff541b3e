#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/ssh/command.h"

namespace zelvan_monitor {

/// The right to change a director's files, which one holder has at a time, on whatever machine.
///
/// A shell on the director host holds the lock and watches the files that it is told to guard.
/// Unless the change is committed, it puts them back as they were. It does so, and frees the lock,
/// also when this process dies or the connection breaks.
///
/// The keeper, director_keeper.sh, speaks in lines over the command's standard streams:
/// - It is started as `sh -c SCRIPT sh PATIENCE LEASE DIRECTORY FILE...`. Within PATIENCE seconds
///   it takes `flock` on DIRECTORY and hard-links each FILE that exists to FILE.old.tmp, and then
///   writes "lock taken". If it cannot, it writes why, or nothing, and exits with a failure.
/// - It then reads one line, for at most LEASE seconds. This side sends "keep" to commit,
///   "restore" to put the files back and go on holding the lock, and "undo" otherwise.
/// - On "keep" it leaves the files and exits with 0. On any other line, on end of input (this
///   process died or the connection broke) and when the lease runs out, it puts back each FILE
///   that was replaced and removes each that is new. It removes the .old.tmp and .tmp files either
///   way. On "restore" it then writes "restored" and holds the lock until its input ends or the
///   lease runs out; otherwise it exits at once. Any exit but that after "keep" has status 1, and
///   the exit frees the lock. It ignores SIGPIPE, so a lost connection cannot stop it halfway.
class DirectorChange {
public:
    /// Waits for the lock on `directory`. `guarded_files` may only be replaced by renaming, and
    /// are put back in the order given. Failures are BackupSystemError, here and in `commit`.
    DirectorChange(const toolkit::ssh::Session& session, const std::string& directory,
                   const std::vector<std::string>& guarded_files = {});
    DirectorChange(const DirectorChange&) = delete;
    DirectorChange& operator=(const DirectorChange&) = delete;
    ~DirectorChange();

    /// When it returns, the lock was held throughout and the files stay as they are.
    void commit();

    /// Puts the files back and then, still under the lock, runs `settle`, so that the director can
    /// be brought in line with them. Errors of `settle` pass as they are.
    void undo(const std::function<void()>& settle);

private:
    toolkit::ssh::Command keeper_;
    bool finished_ = false;
};

}  // namespace zelvan_monitor
