#include "zelvan_monitor/selfcheck/selfcheck_base.h"

namespace zelvan_monitor {

using zelvan_client::ServiceType;

namespace {

struct OpenstackConnectionTest : BaseMonitorTestCase {
    void test_connection_to_keystone() {
        keystone_client().projects.list(keystone_client().user_id());
    }

    void test_connection_to_gnocchi() {
        check_is_gnocchi_enabled();
        try {
            gnocchi_client().status.get();
        } catch (const zelvan_client::ConnectFailure&) {
            fail_with_params(ServiceType::GNOCCHI, service_connection_msg);
        }
    }
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    using zelvan_monitor::OpenstackConnectionTest;
    add_check(suite, &OpenstackConnectionTest::test_connection_to_keystone,
              "test_connection_to_keystone",
              "Check connection to Keystone service.\n\n"
              ":lang:ru Проверка соединения со службой Keystone.");
    add_check(suite, &OpenstackConnectionTest::test_connection_to_gnocchi,
              "test_connection_to_gnocchi",
              "Check connection to Gnocchi service.\n\n"
              ":lang:ru Проверка соединения со службой Gnocchi.");
}
