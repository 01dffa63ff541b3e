#include "zelvan_monitor/backup_systems/clients/director_change.h"

#include <fmt/format.h>

#include <utility>

#include "toolkit/crypto.h"
#include "toolkit/lists.h"
#include "toolkit/text.h"
#include "zelvan_monitor/backup_systems/clients/director_keeper.h"  // made from director_keeper.sh
#include "zelvan_monitor/backup_systems/clients/director_limits.h"
#include "zelvan_monitor/backup_systems/clients/ssh_connector.h"

namespace zelvan_monitor {
namespace {

namespace ssh = toolkit::ssh;
using Clock = std::chrono::steady_clock;

constexpr auto LOCK_FAILURE = "Failed to lock the director's configuration";

/// The keeper's line once it holds the lock; all that it writes after it answers this change.
constexpr std::string_view LOCK_TAKEN = "lock taken\n";

/// What a "keep" may need to reach the keeper; none is sent with less of the lease left.
constexpr std::chrono::seconds LEASE_MARGIN{20};

constexpr std::size_t TOKEN_BYTES = 8;

/// The keeper's words when it has put the files back but the director did not read them.
constexpr std::string_view FILES_NOT_RELOADED = "the director did not reload the files put back";

/// The keeper's last line: why it failed, if it said.
std::string last_words(const std::string& output, std::string_view otherwise) {
    const auto text = toolkit::trim(output);
    const auto line = text.substr(text.rfind('\n') + 1);
    return std::string(line.empty() || line == "lock taken" ? otherwise : line);
}

/// Whether the keeper has answered "keep", in its `answers`: it writes "kept" only then.
bool kept(std::string_view answers) {
    return answers.starts_with("kept\n") || answers.find("\nkept\n") != std::string_view::npos;
}

/// A name for this change's uploads that no other change shares.
std::string new_token() {
    std::string token;
    for (const auto byte : toolkit::crypto::random_bytes(TOKEN_BYTES)) {
        token += fmt::format("{:02x}", static_cast<std::uint8_t>(byte));
    }
    return token;
}

ssh::Command start_keeper(const ssh::Session& session, const DirectorChange::Terms& terms,
                          const std::string& token, const std::vector<std::string>& files) {
    using toolkit::shell_quote;
    ssh::Command keeper(
        session,
        fmt::format("exec sh -c {} sh {} {} {} {} {} {} {} {} {} {}", shell_quote(KEEPER_SCRIPT),
                    LOCK_PATIENCE.count(), terms.lease.count(), shell_quote(terms.directory), token,
                    shell_quote(terms.reload), RELOAD_TIMEOUT.count(), RELOAD_ATTEMPTS,
                    RELOAD_PAUSE.count(), RELOAD_GRACE.count(),
                    fmt::join(toolkit::collect(files, shell_quote), " ")));
    // A session that will not start the keeper passes as it is. Before the lock is taken, the
    // keeper may have to undo what a dead one left.
    reporting_as(LOCK_FAILURE, [&] {
        if (!keeper.await_output(LOCK_TAKEN, LOCK_PATIENCE + RELOAD_LIMIT + SSH_TIMEOUT)) {
            throw ssh::Error(last_words(keeper.finish().output, "the keeper ended"));
        }
    });
    return keeper;
}

}  // namespace

DirectorChange::DirectorChange(const ssh::Session& session, Terms terms,
                               const std::vector<std::string>& guarded_files)
    : DirectorChange(session, std::move(terms), guarded_files, new_token()) {}

DirectorChange::DirectorChange(const ssh::Session& session, Terms terms,
                               const std::vector<std::string>& guarded_files, std::string token)
    : terms_(std::move(terms)),
      token_(std::move(token)),
      keeper_(start_keeper(session, terms_, token_, guarded_files)),
      answers_from_(keeper_.output().find(LOCK_TAKEN) + LOCK_TAKEN.size()),
      taken_(Clock::now()) {}

DirectorChange::~DirectorChange() {
    try {
        if (!finished_) keeper_.send("undo\n");
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
        // The keeper undoes the change all the same when the connection ends.
    }
}

std::string DirectorChange::upload_path(const std::string& file) const {
    return fmt::format("{}/{}.{}.tmp", terms_.directory, file, token_);
}

void DirectorChange::put(const std::string& file) {
    orders_ += "put " + file + "\n";
}

void DirectorChange::remove(const std::string& file) {
    orders_ += "remove " + file + "\n";
}

void DirectorChange::reload(const std::string& reload_failure) {
    const auto from = keeper_.output().size();
    try {
        keeper_.send(std::exchange(orders_, "") + "reload\n");
        if (!keeper_.await_output("\n", RELOAD_LIMIT + ssh::STEP_TIMEOUT, from)) {
            throw Unconfirmed("the keeper ended");
        }
    } catch (const ssh::Error& error) {
        throw Unconfirmed(error.what());
    }
    const auto& output = keeper_.output();
    const auto answer = output.substr(from, output.find('\n', from) - from);
    if (answer == "reloaded") return;
    if (answer.starts_with("not changed: ")) {
        throw BackupSystemError(answer.substr(std::string_view("not changed: ").size()));
    }
    constexpr std::string_view NOT_RELOADED = "not reloaded: ";
    // Such as "undone", from a keeper whose input ended before it heard the change.
    if (!answer.starts_with(NOT_RELOADED)) throw Unconfirmed("the keeper said: " + answer);
    const auto why = answer.substr(NOT_RELOADED.size());
    if (why == "refused") {
        throw BackupSystemError(reload_failure +
                                R"(: it answered "failed to reload"; its log says why)");
    }
    if (why == "timeout") {
        throw BackupSystemError(reload_failure + ": the command did not finish in time");
    }
    if (why.starts_with("status ")) {
        throw BackupSystemError(fmt::format("{}: bconsole ended with {}", reload_failure, why));
    }
    throw BackupSystemError(fmt::format("{}: {}", reload_failure, why));
}

void DirectorChange::commit() {
    if (Clock::now() > taken_ + terms_.lease - LEASE_MARGIN) {
        throw Unconfirmed("the change took longer than its keeper waits");
    }
    finished_ = true;
    try {
        const auto [status, output] = keeper_.finish("keep\n");
        if (status == 0 || kept(answers())) return;
        throw Unconfirmed(last_words(output, "the keeper ended"));
    } catch (const ssh::Error& error) {
        if (kept(answers())) return;
        throw Unconfirmed(error.what());
    }
}

DirectorChange::Outcome DirectorChange::undo() {
    finished_ = true;
    // Only what the keeper writes after this undo answers it. The end of input also ends the
    // keeper's reader, and so the keeper.
    const auto from = keeper_.output().size();
    std::string output;
    try {
        output = keeper_.finish("undo\n", UNDO_RELOAD_LIMIT + ssh::STEP_TIMEOUT).output;
    } catch (const ssh::Error& error) {
        throw Unheard(error.what());
    }
    // A late "kept" was the keeper's answer to the commit, and it read no "undo" after it.
    if (kept(answers())) return Outcome::KEPT;
    output.erase(0, from);
    if (output.find("undone\n") != std::string::npos) return Outcome::UNDONE;
    const auto why = last_words(output, "");
    if (why.empty()) throw Unheard("the keeper ended without a word");
    if (why == FILES_NOT_RELOADED) throw NotReloaded("Failed to undo the change: " + why);
    throw BackupSystemError("Failed to undo the change: " + why);
}

std::string_view DirectorChange::answers() const {
    return std::string_view(keeper_.output()).substr(answers_from_);
}

DirectorChange::Recovery DirectorChange::recover(const ssh::Session& session) const {
    DirectorChange next(session, terms_, {}, token_);
    const bool ours = next.keeper_.output().find("undid " + token_ + "\n") != std::string::npos;
    next.undo();
    return ours ? Recovery::UNDONE : Recovery::UNKNOWN;
}

}  // namespace zelvan_monitor
