#pragma once

#include <chrono>
#include <string>

#include "toolkit/ssh/session.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_exceptions.h"

namespace zelvan_monitor {

inline constexpr std::chrono::seconds SSH_TIMEOUT{5};

struct SshAccount {
    std::string host;
    std::string user = "root";
    std::string pkey;      ///< The text of an RSA private key. Offered if not empty.
    std::string password;  ///< Offered if not empty.
};

/// Connects to a host whose key is in SSH_KNOWN_HOSTS_FILE or in the system's list. An unusable
/// `pkey` is a toolkit::ssh::KeyError; any other failure is a BackupSystemError.
toolkit::ssh::Session get_ssh_client(const SshAccount& account);

/// Runs `step` and turns a `Caught` error, by default any SSH or file error, into the
/// BackupSystemError "WHAT: REASON". Other errors pass as they are.
template <class Caught = toolkit::ssh::Error>
auto reporting_as(const std::string& what, const auto& step) {
    try {
        return step();
    } catch (const Caught& error) {
        throw BackupSystemError(what + ": " + error.what());
    }
}

}  // namespace zelvan_monitor
