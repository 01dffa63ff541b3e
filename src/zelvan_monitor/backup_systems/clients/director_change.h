#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/ssh/command.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_exceptions.h"

namespace zelvan_monitor {

/// The right to change a director's files, which one holder has at a time, on whatever machine.
///
/// A shell on the director host, the keeper, holds the lock, and it alone changes the files that
/// it guards and has the director read them: this side only uploads what the director ignores,
/// under names that no other change shares, and tells the keeper what to do with them. Unless the
/// change is kept, the keeper puts the files back as they were and has the director read them
/// anew. It does so, and frees the lock, also when this process dies or the connection breaks.
/// Should the keeper itself die, its record of the change stays on the host, and the next keeper
/// there undoes the change, and removes what the dead one left, before anything else.
///
/// The keeper, director_keeper.sh, speaks in lines over the command's standard streams:
/// - It is started as `sh -c SCRIPT sh PATIENCE LEASE DIRECTORY TOKEN RELOAD TIMEOUT ATTEMPTS
///   PAUSE GRACE FILE...`, where each FILE is a job or client file named relative to DIRECTORY.
///   Within PATIENCE seconds it takes `flock` on DIRECTORY. It undoes what a dead keeper's record
///   names, with a reload, and writes "undid" and that keeper's TOKEN, if the record holds one
///   and only one, and it is a hexadecimal number. It removes the temporary files of the job and
///   client folders, hard-links each FILE that exists to FILE.old.TOKEN.tmp, records which FILE
///   existed, and then writes "lock taken". If it cannot, it writes why, or nothing, and exits
///   with a failure. It refuses to start when the record's path holds anything but a file. Only
///   what it writes after "lock taken" answers this side.
/// - It then reads lines, for at most LEASE seconds in all. "put FILE" renames the regular file
///   FILE.TOKEN.tmp, which this side has uploaded, onto FILE; "remove FILE" removes FILE. "reload"
///   answers for those before it with one line: "reloaded", "not reloaded: WHY" (WHY "refused",
///   "timeout" or "status N") or "not changed: WHY". RELOAD is a shell command that ends with 0
///   and does not answer "failed to reload" when the director has read its files anew. Each try
///   runs in a process group of its own that holds the lock; after TIMEOUT seconds the group gets
///   TERM, and KILL once the command has ended or GRACE seconds later, so that a try ends within
///   TIMEOUT and GRACE even when the keeper dies. A refusal is tried again ATTEMPTS times in all,
///   PAUSE seconds apart. Then this side sends "keep" to keep the change, or "undo".
/// - On "keep" after "reloaded" it drops the record and the links, writes "kept" and, once its
///   input ends, exits with 0. On any other line, on end of input (this process died or the
///   connection broke) and when the lease runs out, it removes this change's uploads, puts back
///   each FILE that was replaced or removed and removes each that is new. If it changed anything
///   after a reload, it has the director read its files again, and tries a refusal again for as
///   long as ATTEMPTS tries may take. If all that succeeds it drops the record and writes "undone";
///   otherwise it writes why, and the record stays for the next keeper. It exits with 1, which
///   frees the lock. It ignores SIGPIPE, so a lost connection cannot stop it halfway.
class DirectorChange {
public:
    struct Terms {
        std::string directory;
        std::string reload;  ///< RELOAD above; it is timed and tried as director_limits.h says.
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

    /// The keeper put the files back as they were, but the director did not read them.
    struct NotReloaded : BackupSystemError {
        using BackupSystemError::BackupSystemError;
    };

    /// How a change that was not confirmed ended.
    enum class Outcome { UNDONE, KEPT };

    /// What a keeper started after one that did not answer found.
    enum class Recovery { UNDONE, UNKNOWN };

    /// Waits for the lock. `guarded_files`, relative to the directory, may only be put in place
    /// or removed through this, and are put back in the order given. Failures are
    /// BackupSystemError.
    DirectorChange(const toolkit::ssh::Session& session, Terms terms,
                   const std::vector<std::string>& guarded_files = {});
    DirectorChange(const DirectorChange&) = delete;
    DirectorChange& operator=(const DirectorChange&) = delete;

    /// Tells the keeper to undo the change unless it was kept or undone, without waiting for it.
    ~DirectorChange();

    /// The absolute path under which to upload the new content of a guarded file.
    std::string upload_path(const std::string& file) const;

    /// The keeper is to rename the upload onto the file, or to remove the file, at the next reload.
    void put(const std::string& file);
    void remove(const std::string& file);

    /// Has the keeper carry out what was asked and the director read its files. A keeper that
    /// could not change them, or a director that did not reload, is a BackupSystemError whose
    /// words the caller prefixes: "" for the former, and `reload_failure` for the latter. A
    /// keeper that does not answer is Unconfirmed.
    void reload(const std::string& reload_failure);

    /// When it returns, the lock was held throughout and the files stay as they are. Otherwise
    /// it throws Unconfirmed; it does so, and sends nothing, once too little of the lease is left.
    /// The keeper's "kept" may still come after that, and undo() reads it.
    void commit();

    /// UNDONE: the files are as they were and the director has read them since they were put
    /// back, or has read no other state of them: the keeper said so in answer to this call.
    /// KEPT: the keeper's "kept", in answer to a commit() that gave up waiting, came meanwhile,
    /// and the change stands as commit() would have kept it. A keeper that answers that it could
    /// not undo is a BackupSystemError, NotReloaded if only the reload failed; one that does not
    /// answer is Unheard.
    Outcome undo();

    /// After Unheard: another keeper undoes what the silent one left, if anything, and says
    /// whether it was this change.
    Recovery recover(const toolkit::ssh::Session& session) const;

private:
    DirectorChange(const toolkit::ssh::Session& session, Terms terms,
                   const std::vector<std::string>& guarded_files, std::string token);

    /// What the keeper has written since "lock taken". What it wrote before, such as the token of a
    /// record that it found, answers nothing of this change.
    std::string_view answers() const;

    Terms terms_;
    std::string token_;
    toolkit::ssh::Command keeper_;
    std::size_t answers_from_;
    std::string orders_;
    std::chrono::steady_clock::time_point taken_;
    bool finished_ = false;
};

}  // namespace zelvan_monitor
