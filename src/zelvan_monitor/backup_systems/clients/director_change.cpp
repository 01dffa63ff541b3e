#include "zelvan_monitor/backup_systems/clients/director_change.h"

#include <fmt/format.h>

#include "toolkit/lists.h"
#include "toolkit/text.h"
#include "zelvan_monitor/backup_systems/clients/director_keeper.h"  // made from director_keeper.sh
#include "zelvan_monitor/backup_systems/clients/ssh_connector.h"

namespace zelvan_monitor {
namespace {

namespace ssh = toolkit::ssh;
using Clock = std::chrono::steady_clock;

constexpr auto LOCK_FAILURE = "Failed to lock the director's configuration";
constexpr std::chrono::seconds LOCK_PATIENCE{60};

/// What a "keep" may need to reach the keeper; none is sent with less of the lease left.
constexpr std::chrono::seconds LEASE_MARGIN{20};

/// The keeper's last line: why it failed, if it said.
std::string last_words(const std::string& output, std::string_view otherwise) {
    const auto text = toolkit::trim(output);
    const auto line = text.substr(text.rfind('\n') + 1);
    return std::string(line.empty() || line == "lock taken" ? otherwise : line);
}

ssh::Command start_keeper(const ssh::Session& session, const DirectorChange::Terms& terms,
                          const std::vector<std::string>& files) {
    using toolkit::shell_quote;
    ssh::Command keeper(session,
                        fmt::format("exec sh -c {} sh {} {} {} {} {}", shell_quote(KEEPER_SCRIPT),
                                    LOCK_PATIENCE.count(), terms.lease.count(),
                                    shell_quote(terms.directory), shell_quote(terms.reload),
                                    fmt::join(toolkit::collect(files, shell_quote), " ")));
    // Before the lock is taken, the keeper may have to undo what a dead one left.
    if (!keeper.await_output("lock taken\n", LOCK_PATIENCE + terms.reload_limit + SSH_TIMEOUT)) {
        throw ssh::Error(last_words(keeper.finish().output, "the keeper ended"));
    }
    return keeper;
}

}  // namespace

DirectorChange::DirectorChange(const ssh::Session& session, Terms terms,
                               const std::vector<std::string>& guarded_files)
    : keeper_(
          reporting_as(LOCK_FAILURE, [&] { return start_keeper(session, terms, guarded_files); })),
      terms_(std::move(terms)),
      taken_(Clock::now()) {}

DirectorChange::~DirectorChange() {
    try {
        if (!finished_) keeper_.send("undo\n");
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
        // The keeper undoes the change all the same when the connection ends.
    }
}

void DirectorChange::reloading() {
    keeper_.send("reloading\n");
}

void DirectorChange::commit() {
    if (Clock::now() > taken_ + terms_.lease - LEASE_MARGIN) {
        throw Unconfirmed("the change took longer than its keeper waits");
    }
    finished_ = true;
    try {
        const auto [status, output] = keeper_.finish("keep\n");
        if (status == 0 || output.find("kept\n") != std::string::npos) return;
        throw Unconfirmed(last_words(output, "the keeper ended"));
    } catch (const ssh::Error& error) {
        throw Unconfirmed(error.what());
    }
}

void DirectorChange::undo() {
    finished_ = true;
    std::string output;
    try {
        keeper_.send("undo\n");
        if (keeper_.await_output("undone\n", terms_.reload_limit + ssh::STEP_TIMEOUT)) return;
        output = keeper_.finish().output;
    } catch (const ssh::Error& error) {
        throw Unheard(error.what());
    }
    const auto why = last_words(output, "");
    if (why.empty()) throw Unheard("the keeper ended without a word");
    throw BackupSystemError("Failed to undo the change: " + why);
}

}  // namespace zelvan_monitor
