#include "zelvan_monitor/selfcheck/selfcheck_base.h"

#include "zelvan_monitor/core/db_session.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using zelvan_client::ServiceType;

BaseMonitorTestCase::BaseMonitorTestCase()
    : BaseClientTestCase(CONF), ceil_auth_params(zelvan_client::Credentials::of_service(CONF)) {}

const zelvan_client::GnocchiClient& BaseMonitorTestCase::gnocchi_client() {
    try {
        if (!_gnocchi_client) _gnocchi_client = get_gnocchi_client(config, ceil_auth_params);
        return *_gnocchi_client;
    } catch (const zelvan_client::EndpointNotFound&) {
        fail_with_params(ServiceType::GNOCCHI, endpoint_error_msg);
    } catch (const std::exception&) {
        fail_with_params(ServiceType::GNOCCHI, service_connection_msg);
    }
}

sql::Connection& BaseMonitorTestCase::db_connection() {
    try {
        if (!_db_connection) _db_connection = get_db_engine().connect();
        return *_db_connection;
    } catch (const std::exception&) {
        fail_with_params(ServiceType::DB, service_connection_msg);
    }
}

void BaseMonitorTestCase::check_is_gnocchi_enabled() {
    if (!CONF.ENABLE_CEILOMETER_MONITORING.flag()) skip(_("Gnocchi is not enabled in config."));
}

void BaseMonitorTestCase::check_is_zabbix_enabled() {
    if (!CONF.ENABLE_ZABBIX_MONITORING.flag()) skip(_("Zabbix is not enabled in config."));
}

}  // namespace zelvan_monitor
