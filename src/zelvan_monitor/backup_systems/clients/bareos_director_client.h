#pragma once

#include <string>
#include <vector>

#include "toolkit/ssh/sftp.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_base.h"
#include "zelvan_monitor/backup_systems/clients/bareos_resources.h"
#include "zelvan_monitor/backup_systems/clients/ssh_connector.h"

namespace zelvan_monitor {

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
    /// Whether a failed change was undone: UNKNOWN when a keeper that was not heard may have kept
    /// it or undone it, and KEPT when the keeper's late answer to a commit says that it kept it.
    enum class Undone { YES, NO, UNKNOWN, KEPT };

    void _ensure_client(DirectorChange& change, const zelvan_client::Server& server,
                        std::string_view password) const;
    std::vector<JobResource> _request_jobs(const std::string& client_name) const;
    void _save_client_jobs(DirectorChange& change, const std::string& client_name,
                           std::span<const JobResource> jobs) const;
    void _add_client_jobs(DirectorChange& change, const std::string& client_name,
                          std::span<const JobResource> jobs) const;

    /// Returns whether any job remains.
    bool _delete_client_jobs(DirectorChange& change, const std::string& client_name,
                             const std::vector<std::string>& job_names) const;

    /// Under the lock, with the server's two files guarded: makes the change with `edit`, has the
    /// keeper put it in place and the director reload, and keeps the change once `confirm` has
    /// passed. After any failure the files are put back and the director reads them anew, so
    /// that what it runs is what they say; when that cannot be known, the failure says so, and
    /// that a repeat settles it. A change that the keeper kept, though its word came late, stands.
    void _change(const std::string& server_id, const Confirm& confirm,
                 const std::function<void(DirectorChange&)>& edit) const;

    /// Whether the director is known to be in line with its files again. If not, says so in an
    /// ERROR that names the director and the server.
    Undone _undo(DirectorChange& change, const std::string& server_id) const;

    SshAccount account_;
    toolkit::ssh::Session ssh_;
    toolkit::ssh::Sftp sftp_;
};

}  // namespace zelvan_monitor
