#include "zelvan_monitor/core/base_dir.h"
#include "zelvan_monitor/selfcheck/selfcheck_base.h"

namespace zelvan_monitor {
namespace {

struct ServicesTest : BaseMonitorTestCase {
    void test_monitor_systemd_services() {
        check_systemctl_services(parse_conf_services(BASE_DIR));
    }
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    add_check(suite, &zelvan_monitor::ServicesTest::test_monitor_systemd_services,
              "test_monitor_systemd_services",
              "Check ZELVAN.Monitor systemd services.\n\n"
              ":lang:ru Проверка systemd служб модуля ZELVAN.Monitor.");
}
