#include "zelvan_monitor/backup_systems/clients/ssh_connector.h"

#include <fmt/format.h>

#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

namespace ssh = toolkit::ssh;

ssh::Session get_ssh_client(const SshAccount& account) {
    const ssh::Login login{.host = account.host,
                           .user = account.user,
                           .key = account.pkey.empty() ? nullptr : ssh::read_rsa_key(account.pkey),
                           .password = account.password,
                           .known_hosts_file = CONF.SSH_KNOWN_HOSTS_FILE.text(),
                           .connect_timeout = SSH_TIMEOUT};
    try {
        return ssh::Session(login);
    } catch (const ssh::AuthenticationError& error) {
        throw BackupSystemError(
            fmt::format("SSH session authentication failed: {0}", error.what()));
    } catch (const ssh::Error& error) {
        throw BackupSystemError(fmt::format("Failed to connect to the server: {0}", error.what()));
    }
}

}  // namespace zelvan_monitor
