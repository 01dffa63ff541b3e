#include "zelvan_monitor/selfcheck/selfcheck_base.h"

namespace zelvan_monitor {

using zelvan_client::ServiceType;

namespace {

struct APITest : BaseMonitorTestCase {
    void test_monitor_api_service_registration() {
        check_service_registration(config.KEYSTONE["MONITOR_SERVICE_TYPE"].text());
    }

    void test_monitor_api_connection() {
        const auto failure = toolkit::fill(api_request_failure_msg, ServiceType::MONITOR_API);
        try {
            monitor_client().info();
        } catch (const zelvan_client::ClientException&) {
            fail(failure);
        } catch (const zelvan_client::ConnectFailure&) {
            fail(failure);
        }
    }
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    using zelvan_monitor::APITest;
    add_check(suite, &APITest::test_monitor_api_service_registration,
              "test_monitor_api_service_registration",
              "Check whether Monitor API service and endpoints are registered\nin Keystone.\n\n"
              ":lang:ru Проверка на то что служба Monitor API и точки входа\n"
              "зарегистрированы в Keystone.");
    add_check(suite, &APITest::test_monitor_api_connection, "test_monitor_api_connection",
              "Check Monitor API service availability.\n\n"
              ":lang:ru Проверка доступности службы Monitor API.");
}
