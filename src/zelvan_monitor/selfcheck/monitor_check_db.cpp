#include "toolkit/sql/migrate.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/db/migration.h"
#include "zelvan_monitor/selfcheck/selfcheck_base.h"

namespace zelvan_monitor {
namespace {

struct DBConnectionTest : BaseMonitorTestCase {
    void tearDown() noexcept override { close_db_connection(); }

    void test_migrations_applied() {
        assert_true(db_connection().is_usable(), service_connection_msg);
        const auto applied = migration::db_version();
        assert_false(toolkit::sql::repository_version(migration::REPOSITORY_PATH) > applied,
                     _("Not all migrations applied, please, run 'openstack zlv db migrate'"));
    }
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    add_check(suite, &zelvan_monitor::DBConnectionTest::test_migrations_applied,
              "test_migrations_applied",
              "Check for all available versions are applied\n\n"
              ":lang:ru Проверка последней примененной версии миграций в БД.");
}
