#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "toolkit/ssh/session.h"
#include "toolkit/ssh/sftp.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_base.h"
#include "zelvan_monitor/backup_systems/clients/bareos_resources.h"
#include "zelvan_monitor/backup_systems/clients/ssh_connector.h"

namespace zelvan_monitor {

inline constexpr std::chrono::seconds RELOAD_TIMEOUT{30};

// A reload that overlaps another, such as an operator's, is refused in the same words as a bad one.
inline constexpr int RELOAD_ATTEMPTS = 3;
inline constexpr std::chrono::seconds RELOAD_PAUSE{1};
inline constexpr auto RELOAD_LIMIT =
    RELOAD_ATTEMPTS * RELOAD_TIMEOUT + (RELOAD_ATTEMPTS - 1) * RELOAD_PAUSE;

/// The steps of one change after the lock, each at its limit: six file operations at most, the
/// reload, and a minute for the caller's checks of its database locks.
inline constexpr auto CHANGE_LIMIT =
    6 * toolkit::ssh::STEP_TIMEOUT + RELOAD_LIMIT + std::chrono::seconds{60};
inline constexpr auto CHANGE_LEASE = CHANGE_LIMIT + std::chrono::minutes{1};  // a minute to spare

/// The longest that a failing change may hold a director: its keeper's whole lease, and then the
/// reloads of the files that it put back.
inline constexpr std::chrono::seconds LONGEST_FAILING_CHANGE = CHANGE_LEASE + RELOAD_LIMIT;

class DirectorChange;

/// Works on the configuration directory of a Bareos director. A server under backup has two files
/// there, both named after its id: one with its Client, and one with a Job for each template.
class BareosClient final : public BackupSystemBaseClient {
public:
    explicit BareosClient(const SshAccount& account);

    toolkit::OrderedJson request_bs_parameters() override;
    std::optional<std::string> request_director_name() override;
    void enable_backup(const zelvan_client::Server& server,
                       std::span<const BackupTemplates> templates, std::string_view password,
                       const Confirm& confirm) override;
    void disable_backup(const std::string& server_id, std::span<const BackupTemplates> templates,
                        const Confirm& confirm) override;

    /// The names of all clients that have a file.
    std::vector<std::string> _request_clients() const;

private:
    void _ensure_client(const zelvan_client::Server& server, std::string_view password) const;
    std::vector<JobResource> _request_jobs(const std::string& client_name) const;
    void _save_client_jobs(const std::string& client_name, std::span<const JobResource> jobs) const;
    void _add_client_jobs(const std::string& client_name, std::span<const JobResource> jobs) const;

    /// Returns whether any job remains.
    bool _delete_client_jobs(const std::string& client_name,
                             const std::vector<std::string>& job_names) const;
    void _delete_file(const std::string& path) const;
    void _reload_configuration() const;

    /// Under the lock, with the server's two files guarded: makes the change with `edit`, reloads,
    /// and keeps the change once `confirm` has passed. After any failure the files are put back
    /// and the director reads them anew, so that what it runs is what they say.
    void _change(const std::string& server_id, const Confirm& confirm,
                 const std::function<void()>& edit) const;

    /// Whether the director is known to be in line with its files again. If not, says so in an
    /// ERROR that names the director and the server.
    bool _undo(DirectorChange& change, const std::string& server_id) const;

    SshAccount account_;
    toolkit::ssh::Session ssh_;
    toolkit::ssh::Sftp sftp_;
};

}  // namespace zelvan_monitor
