#include "support.h"
#include "zelvan_monitor/backup_systems/backup_models.h"
#include "zelvan_monitor/zabbix/zabbix_account_manager.h"

namespace zelvan_monitor {
namespace {

TEST(Validators, LengthsCountCharacters) {
    const auto check = fits_limit(0, 3);
    EXPECT_EQ(check("é€😀", "name"), "");
    EXPECT_EQ(check("abcd", "name"), "Field name must be less than or equal 3 characters long.");
    EXPECT_EQ(check("", "name"), check("abcd", "name"));
}

TEST(Validators, TheFirstObjectionCountsAndAnAbsentValueHasNone) {
    const auto check = field<&BackupTemplates::job_defs>(is_uuid_like, fits_limit(0, 32));
    EXPECT_EQ(check(BackupTemplates{}), "");
    EXPECT_EQ(check(BackupTemplates{.job_defs = repeated("x", 40)}),
              '"' + repeated("x", 40) + "\" is not valid UUID.");
    EXPECT_EQ(check(BackupTemplates{.job_defs = toolkit::crypto::random_uuid()}),
              "Field job_defs must be less than or equal 32 characters long.");
}

TEST(Validators, AZabbixAccountHasTwoLimits) {
    const auto objection = [](std::size_t login, std::size_t password) {
        return message_of<ValueError>([&] {
            ZabbixManager::validate_instance({.zabbix_user_login = repeated("é", login),
                                              .zabbix_user_password = repeated("é", password)});
        });
    };
    EXPECT_EQ(objection(100, 128), "(nothing was thrown)");
    EXPECT_EQ(objection(101, 129),
              "Zabbix login must be less than or equal 100 characters long\n"
              "Zabbix password must be less than or equal 128 characters long");
}

}  // namespace
}  // namespace zelvan_monitor
