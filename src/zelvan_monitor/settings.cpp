#include "zelvan_monitor/settings.h"

#include "toolkit/url.h"

namespace zelvan_monitor {
namespace {

// No password and no key has a default.
constexpr std::string_view DEFAULTS = R"(
DB:
  ENGINE: sqlite
  NAME: /var/lib/zelvan/monitor.db
  HOST: localhost
  PORT: null
  USER: zelvan
  MAX_POOL_SIZE: 10
  MAX_OVERFLOW: 10
  POOL_RECYCLE: 3600
  POOL_TIMEOUT: 30
KEYSTONE:
  auth_url: http://localhost:5000/v3
  auth_user: zelvan
  auth_tenant: service
  user_domain_name: Default
  project_domain_name: Default
  region_name: ""
  MONITOR_SERVICE_TYPE: monitor
ZABBIX:
  URL: http://localhost/zabbix
  ADMIN_USER: Admin
  HOST_GROUP: Templates
  USER_ROLE_ID: "1"
RABBIT:
  HOST: localhost
  PORT: 5672
  USER: zelvan
  DURABLE_EXCHANGES: false
RABBIT_QUEUES:
  VHOST: /
NOVA_RABBIT_VHOST: /
SSH_KNOWN_HOSTS_FILE: /etc/zelvan/known_hosts
ENABLE_BACKUP: true
ENABLE_ZABBIX_MONITORING: true
ENABLE_CEILOMETER_MONITORING: false
CEILOMETER_METERS: []
MONITOR_API_LISTEN: 127.0.0.1
MONITOR_API_LISTEN_PORT: 8370
MONITOR_API_AUDIT_ENABLED: true
LOG_LEVEL: INFO
TRACEBACK_ENABLED: false
MONITOR_API_LOGFILE: ""
MONITOR_NOVA_LISTENER_LOGFILE: ""
MONITOR_ZELVAN_LISTENER_LOGFILE: ""
SENTRY:
  ENABLED: false
  LOG_LEVEL: ERROR
)";

}  // namespace

Settings::Settings(std::vector<std::filesystem::path> files) : Config(std::move(files), DEFAULTS) {}

std::string get_db_connection_url(const Settings& conf) {
    toolkit::Url url{.scheme = conf.DB["ENGINE"].text(), .path = conf.DB["NAME"].text()};
    // SQLite would take the empty name for a database that vanishes with its connection.
    if (url.path.empty()) throw zelvan_client::ConfigError("The option DB.NAME must not be empty.");
    if (url.scheme == "mysql" || url.scheme == "postgresql") {
        url.user = conf.DB["USER"].text();
        url.password = conf.DB["PASSWORD"].text();
        url.host = conf.DB["HOST"].text();
        if (!conf.DB["PORT"].text().empty()) url.port = std::to_string(conf.DB["PORT"].integer());
    } else if (url.scheme != "sqlite") {
        throw zelvan_client::ConfigError(
            "The option DB.ENGINE must be sqlite, mysql or postgresql.");
    }
    return url.to_text();
}

std::string get_zabbix_url(const Settings& conf) {
    return conf.ZABBIX["URL"].text();
}

}  // namespace zelvan_monitor
