#include "zelvan_monitor/backup_systems/clients/director_change.h"

#include <fmt/format.h>

#include "toolkit/lists.h"
#include "toolkit/text.h"
#include "zelvan_monitor/backup_systems/clients/director_keeper.h"  // made from director_keeper.sh
#include "zelvan_monitor/backup_systems/clients/ssh_connector.h"

namespace zelvan_monitor {
namespace {

namespace ssh = toolkit::ssh;

constexpr auto LOCK_FAILURE = "Failed to lock the director's configuration";
constexpr std::chrono::seconds LOCK_PATIENCE{60};

/// After this long without a word the holder counts as gone, as when its machine has vanished.
/// It is longer than all the deadlines of one change together.
constexpr std::chrono::seconds LEASE{300};

ssh::Command start_keeper(const ssh::Session& session, const std::string& directory,
                          const std::vector<std::string>& files) {
    using toolkit::shell_quote;
    ssh::Command keeper(session,
                        fmt::format("exec sh -c {} sh {} {} {} {}", shell_quote(KEEPER_SCRIPT),
                                    LOCK_PATIENCE.count(), LEASE.count(), shell_quote(directory),
                                    fmt::join(toolkit::collect(files, shell_quote), " ")));
    if (!keeper.await_output("lock taken\n", LOCK_PATIENCE + SSH_TIMEOUT)) {
        throw ssh::Error(std::string(toolkit::trim(keeper.finish().output)));
    }
    return keeper;
}

}  // namespace

DirectorChange::DirectorChange(const ssh::Session& session, const std::string& directory,
                               const std::vector<std::string>& guarded_files)
    : keeper_(reporting_as(LOCK_FAILURE,
                           [&] { return start_keeper(session, directory, guarded_files); })) {}

DirectorChange::~DirectorChange() {
    try {
        if (!finished_) keeper_.finish("undo\n");
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
        // The keeper undoes the change all the same when the connection ends.
    }
}

void DirectorChange::undo(const std::function<void()>& settle) {
    finished_ = true;
    reporting_as("Failed to undo the change", [&] {
        keeper_.send("restore\n");
        if (!keeper_.await_output("restored\n", ssh::STEP_TIMEOUT)) {
            throw ssh::Error("the lock was lost");
        }
        settle();
        keeper_.finish();
    });
}

void DirectorChange::commit() {
    finished_ = true;
    reporting_as("Failed to confirm the change", [&] {
        if (keeper_.finish("keep\n").status != 0) throw ssh::Error("the lock was lost");
    });
}

}  // namespace zelvan_monitor
