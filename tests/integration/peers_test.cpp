// What no route or command reaches, against the peers that the system tests start.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../unit/support.h"
#include "toolkit/log/logger.h"
#include "toolkit/os/files.h"
#include "toolkit/text.h"
#include "zelvan_monitor/api/api_support.h"
#include "zelvan_monitor/backup_systems/clients/bareos_director_client.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/logging_setup.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using toolkit::OrderedJson;

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

TEST(Director, ListsItsClientsAndRefusesAWrongPassword) {
    const auto host = from_environment("DIRECTOR_HOST");
    const BareosClient client(
        {.host = host, .pkey = toolkit::read_file(from_environment("DIRECTOR_KEY"))});
    EXPECT_THAT(client._request_clients(), ElementsAre("bareos-fd"));
    EXPECT_THAT(
        message_of<BackupSystemError>([&] { get_ssh_client({.host = host, .password = "wrong"}); }),
        testing::StartsWith("SSH session authentication failed: "));
}

// The bound counts the bytes of every block, and a file at the bound is still read whole.
TEST(Director, ReadsAFileUpToTheBoundGivenAndRefusesALongerOne) {
    constexpr std::size_t BOUND = 40000;  // More than one block of the transfer.
    const toolkit::ssh::Sftp sftp(
        get_ssh_client({.host = from_environment("DIRECTOR_HOST"),
                        .pkey = toolkit::read_file(from_environment("DIRECTOR_KEY"))}));
    const std::filesystem::path local = from_environment("DIRECTOR_CONF_DIR");
    std::vector<std::string> names;
    const auto put = [&](std::size_t size) {
        names.push_back(fmt::format("{}.conf", size));
        std::ofstream(local / names.back()) << std::string(size, 'x');
        return "/etc/bareos/bareos-dir.d/" + names.back();
    };
    EXPECT_EQ(sftp.read(put(BOUND), BOUND), std::string(BOUND, 'x'));
    EXPECT_EQ(message_of<toolkit::ssh::FileError>([&] { sftp.read(put(BOUND + 1), BOUND); }),
              "the file is larger than the limit of 40000 bytes");
    for (const auto& name : names) std::filesystem::remove(local / name);
}

TEST(Zabbix, TellsItsVersionWithoutATokenAndLogsOut) {
    const auto zabbix = get_zabbix_client();
    EXPECT_THAT(zabbix.do_request("apiinfo.version").get<std::string>(),
                testing::StartsWith("6.0"));
    EXPECT_EQ(zabbix.user.logout(), true);
    EXPECT_THROW(zabbix.host.get(OrderedJson::object()), ZabbixRefusal);
}

// Against a recording endpoint, which reads the bytes sent.
TEST(ZabbixLogin, SendsFurtherMembersAfterTheAccountOnly) {
    const auto url = get_zabbix_url(CONF);
    const auto account = CONF.ZABBIX["ADMIN_USER"].text();
    const auto password = CONF.ZABBIX["PASSWORD"].text();
    const ZabbixClient zabbix(url, account, password, std::nullopt,
                              {{"userData", true}, {"é", OrderedJson::array({1})}});
    for (const auto& wrong : {OrderedJson{{"user", "x"}}, OrderedJson{{"password", "x"}},
                              OrderedJson::array({"userData"})}) {
        EXPECT_THROW(ZabbixClient(url, account, password, std::nullopt, wrong),
                     std::invalid_argument)
            << wrong;
    }
}

TEST(Translation, OffersEveryInstalledLanguage) {
    EXPECT_THAT(get_available_languages(), ElementsAre("en_US", "de"));
    EXPECT_EQ(translate("{0} rows are archived.", "fr:de_AT"), "{0} Zeilen überführt.");
    EXPECT_EQ(_LE("{0} rows are archived."), "{0} rows are archived.");
}

TEST(Logging, DebugSparesTheLibrariesAndTheFileTakesEveryLogger) {
    const TemporaryDirectory directory;
    const auto file = directory.path / "log";
    for (int call = 0; call < 2; ++call) setup_logging({.debug = true, .logfile = file});
    for (const auto& [name, logger] : toolkit::log::current_config().loggers) {
        EXPECT_EQ(std::ranges::count(logger.handlers, "file"), 1) << name;
    }
    toolkit::log::Logger("zelvan_monitor.part").debug("own");
    toolkit::log::Logger("toolkit.http.client").info("hidden");
    toolkit::log::Logger("toolkit.http.client").warning("library");
    const std::string stamp =
        "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [0-9]+ ";
    const auto written = toolkit::read_file(file);
    EXPECT_THAT(
        toolkit::split(written, '\n'),
        ElementsAre(MatchesRegex(stamp + "DEBUG zelvan_monitor.part \\[-\\] own"),
                    MatchesRegex(stamp + "WARNING toolkit.http.client \\[-\\] library"), ""));

    setup_logging({.logging_conf = toolkit::log::Config{}, .debug = true});
    EXPECT_EQ(toolkit::log::current_config().loggers.size(), LOGGING().loggers.size());
    toolkit::log::reset();
}

}  // namespace
}  // namespace zelvan_monitor
