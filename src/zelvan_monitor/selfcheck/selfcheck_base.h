#pragma once

#include <optional>

#include "toolkit/sql/pool.h"
#include "zelvan_client/functional/base.h"
#include "zelvan_client/os_clients/gnocchi_client.h"

namespace zelvan_monitor {

/// The base of the checks that need the configuration. Making one throws ConfigError while the
/// files, or the account in KEYSTONE, are incomplete.
class BaseMonitorTestCase : public zelvan_client::BaseClientTestCase {
public:
    BaseMonitorTestCase();

    /// Each is made on first use and kept for this check. A failure to make it fails the check.
    const zelvan_client::GnocchiClient& gnocchi_client();
    toolkit::sql::Connection& db_connection();

    void close_db_connection() { _db_connection.reset(); }

    /// Each skips the check while its feature is switched off.
    static void check_is_gnocchi_enabled();
    static void check_is_zabbix_enabled();

private:
    const zelvan_client::Credentials ceil_auth_params;
    std::optional<zelvan_client::GnocchiClient> _gnocchi_client;
    toolkit::sql::Pool::Lease _db_connection;
};

}  // namespace zelvan_monitor
