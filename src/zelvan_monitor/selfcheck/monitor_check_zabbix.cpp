#include "zelvan_monitor/api/api_support.h"
#include "zelvan_monitor/selfcheck/selfcheck_base.h"

namespace zelvan_monitor {

using zelvan_client::ServiceType;

namespace {

struct ZabbixConnectionTest : BaseMonitorTestCase {
    void test_connection_to_zabbix() {
        check_is_zabbix_enabled();
        try {
            get_zabbix_client();
        } catch (const zelvan_client::HTTPBadRequest& error) {
            if (error.log) error.log->write();
            fail_with_params(ServiceType::ZABBIX, service_connection_msg);
        }
    }
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    add_check(suite, &zelvan_monitor::ZabbixConnectionTest::test_connection_to_zabbix,
              "test_connection_to_zabbix",
              "Check connection to Zabbix service.\n\n"
              ":lang:ru Проверка соединения со службой Zabbix.");
}
