#pragma once

// The service's configuration. docs/configuration.md describes every option.

#include <filesystem>
#include <string>

#include "zelvan_client/config.h"
#include "zelvan_client/settings.h"

namespace zelvan_monitor {

inline constexpr auto MODULE_NAME = "zelvan_monitor";
inline constexpr auto DOMAIN = "zelvan_monitor";  ///< Of the message catalogues.
inline constexpr auto ENABLE_BACKUP_PARAM = "ENABLE_BACKUP";

inline const auto base_config_path = zelvan_client::config_directory() / "zelvan.yaml";
inline const auto module_config_path = zelvan_client::config_directory() / "monitor.yaml";

struct Settings : zelvan_client::Config {
    explicit Settings(std::vector<std::filesystem::path> files);

    const zelvan_client::Option DB{*this, "DB"};
    const zelvan_client::Option ZABBIX{*this, "ZABBIX"};
    const zelvan_client::Option RABBIT_QUEUES{*this, "RABBIT_QUEUES"};
    const zelvan_client::Option NOVA_RABBIT_VHOST{*this, "NOVA_RABBIT_VHOST"};
    const zelvan_client::Option SSH_KNOWN_HOSTS_FILE{*this, "SSH_KNOWN_HOSTS_FILE"};

    const zelvan_client::Option ENABLE_ZABBIX_MONITORING{*this, "ENABLE_ZABBIX_MONITORING"};
    const zelvan_client::Option ENABLE_CEILOMETER_MONITORING{*this, "ENABLE_CEILOMETER_MONITORING"};
    const zelvan_client::Option CEILOMETER_METERS{*this, "CEILOMETER_METERS"};

    const zelvan_client::Option MONITOR_API_LISTEN{*this, "MONITOR_API_LISTEN"};
    const zelvan_client::Option MONITOR_API_LISTEN_PORT{*this, "MONITOR_API_LISTEN_PORT"};
    const zelvan_client::Option MONITOR_API_AUDIT_ENABLED{*this, "MONITOR_API_AUDIT_ENABLED"};

    const zelvan_client::Option LOG_LEVEL{*this, "LOG_LEVEL"};
    const zelvan_client::Option TRACEBACK_ENABLED{*this, "TRACEBACK_ENABLED"};
    const zelvan_client::Option MONITOR_API_LOGFILE{*this, "MONITOR_API_LOGFILE"};
    const zelvan_client::Option MONITOR_NOVA_LISTENER_LOGFILE{*this,
                                                              "MONITOR_NOVA_LISTENER_LOGFILE"};
    const zelvan_client::Option MONITOR_ZELVAN_LISTENER_LOGFILE{*this,
                                                                "MONITOR_ZELVAN_LISTENER_LOGFILE"};

    const zelvan_client::Option ZABBIX_PASSWORD_ENCRYPTION_KEY{*this,
                                                               "ZABBIX_PASSWORD_ENCRYPTION_KEY"};
    const zelvan_client::Option BACKUP_PRIVATE_KEY_ENCRYPTION_KEY{
        *this, "BACKUP_PRIVATE_KEY_ENCRYPTION_KEY"};
};

inline const Settings CONF({base_config_path, module_config_path});

/// The result holds the database's password.
std::string get_db_connection_url(const Settings& conf);

/// Without "/api_jsonrpc.php".
std::string get_zabbix_url(const Settings& conf);

}  // namespace zelvan_monitor
