#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "zelvan_client/os_clients/server.h"
#include "zelvan_monitor/backup_systems/backup_models.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_exceptions.h"

namespace zelvan_monitor {

/// A connection to a backup system, for one thread, that closes when the client is destroyed.
/// Failures of the backup system are BackupSystemError. A session that breaks while the client
/// looks for or removes a file, or starts a command, is a toolkit::ssh::Error.
class BackupSystemBaseClient {
public:
    /// Called once a change is made and before it is kept. If it throws, the change is undone and
    /// its error passes on.
    using Confirm = std::function<void()>;

    BackupSystemBaseClient() = default;
    BackupSystemBaseClient(const BackupSystemBaseClient&) = delete;
    BackupSystemBaseClient& operator=(const BackupSystemBaseClient&) = delete;
    virtual ~BackupSystemBaseClient() = default;

    /// The names that a template may use, as lists under "job_defs", "file_set" and "schedule".
    virtual toolkit::OrderedJson request_bs_parameters() = 0;

    virtual std::optional<std::string> request_director_name() = 0;

    /// When it returns, the backup system runs a job for each template. When it fails, the
    /// server's configuration is as it was. `password` is the digest that the server must know.
    virtual void enable_backup(const zelvan_client::Server& server,
                               std::span<const BackupTemplates> templates,
                               std::string_view password, const Confirm& confirm) = 0;

    /// When it returns, the backup system no longer runs those jobs. When it fails, a repeat
    /// finishes the work.
    virtual void disable_backup(const std::string& server_id,
                                std::span<const BackupTemplates> templates,
                                const Confirm& confirm) = 0;
};

}  // namespace zelvan_monitor
