#include "zelvan_monitor/settings.h"

#include "support.h"
#include "zelvan_monitor/core/package_info.h"
#include "zelvan_monitor/selfcheck/selfcheck_runner.h"

namespace zelvan_monitor {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using zelvan_client::ConfigError;

struct SettingsTest : testing::Test {
    Settings settings(const std::string& base, const std::string& module) const {
        return Settings(
            {directory.write("base.yaml", base), directory.write("module.yaml", module)});
    }

    TemporaryDirectory directory;
};

TEST_F(SettingsTest, TheModuleFileReplacesWholeKeysAndDefaultsFillTheGaps) {
    const auto conf =
        settings("DB: {HOST: base, MAX_OVERFLOW: 1}\nLOG_LEVEL: 30", "DB: {MAX_OVERFLOW: 2}");
    EXPECT_EQ(conf.DB["MAX_OVERFLOW"].integer(), 2);
    EXPECT_EQ(conf.DB["HOST"].text(), "localhost");
    EXPECT_EQ(conf.LOG_LEVEL.text(), "30");
    EXPECT_EQ(message_of<ConfigError>([&] { conf.ZABBIX["PASSWORD"].text(); }),
              "The option ZABBIX.PASSWORD is not set.");
}

TEST_F(SettingsTest, ValuesKeepTheirSpelling) {
    const auto conf =
        settings("{A: 0123, B: 1e3, C: no, D: '8370', E: False, F: ~, G: secret}", "{}");
    EXPECT_EQ(conf["A"].text() + conf["B"].text() + conf["C"].text(), "01231e3no");
    EXPECT_EQ(conf["D"].integer(), 8370);
    EXPECT_FALSE(conf["C"].flag() || conf["E"].flag() || conf["F"].flag());
    EXPECT_EQ(message_of<ConfigError>([&] { conf["G"].flag(); }),
              "The option G must be true or false.");
}

TEST_F(SettingsTest, ABadFileIsNamedAndNotQuoted) {
    for (const auto* content :
         {"", "# nothing", "- a list", "KEY: 'hunter2\nB: [", "a: &loop [*loop]"}) {
        const auto message = message_of<ConfigError>([&] { settings("{}", content).load(); });
        EXPECT_THAT(message, HasSubstr("module.yaml")) << content;
        EXPECT_THAT(message, Not(HasSubstr("hunter2")));
    }
}

TEST(Masking, ReachesEveryDepthAndEveryUrl) {
    const auto options = toolkit::json::parse_ordered(R"({
        "KEYSTONE": {"auth_user": "u", "auth_password": "s"}, "SOME_KEY": {"a": 1}, "MONKEY": 1,
        "LIST": [{"Password": null}, "see amqp://u:s/s@s@bus/ or https://s@sentry/1", "http://plain/"]})");
    EXPECT_EQ(masked(options), toolkit::json::parse_ordered(R"({
        "KEYSTONE": {"auth_user": "u", "auth_password": "********"}, "SOME_KEY": "********", "MONKEY": 1,
        "LIST": [{"Password": "********"}, "see amqp://********@bus/ or https://********@sentry/1", "http://plain/"]})"));
}

TEST(PackageInfo, TheDeepestFittingComponentNamesThePackage) {
    EXPECT_EQ(get_package_name("/opt/zelvan_apps/zelvan_monitor/"), "zelvan-monitor");
    EXPECT_EQ(get_package_name("/my_zelvan_tools/zelvan_gone/../lib"), "my-zelvan-tools");
    EXPECT_EQ(get_package_name("/Zelvan_monitor"), std::nullopt);
}

TEST(PackageInfo, AMissingOrContradictoryRecordGivesAWarning) {
    const TemporaryDirectory lib;
    const auto warning = [&] {
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_version(lib.path / "zelvan_x"), std::nullopt);
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_THAT(warning(), HasSubstr("Package not found: zelvan-x"));
    lib.write("zelvan-x.version", "1.2\n");
    EXPECT_EQ(get_version(lib.path / "zelvan_x"), "1.2");
    lib.write("zelvan-x.version", "1.2\n1.3\n");
    EXPECT_THAT(warning(), EndsWith("Version conflict found: zelvan-x.version names 1.2, 1.3\n"));
}

}  // namespace
}  // namespace zelvan_monitor
