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
