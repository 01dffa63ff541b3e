#include "zelvan_monitor/backup_systems/clients/bareos_resources.h"

#include "support.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_factory.h"

namespace zelvan_monitor {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;

std::string job_text(const std::string& file_set) {
    return make_job_resource({.job_defs = "D", .file_set = file_set}, "S").to_text();
}

TEST(BareosResources, QuotesOnlyWhatNeedsIt) {
    EXPECT_THAT(job_text("a:b/c.d_e-f"), HasSubstr("\tFileSet = a:b/c.d_e-f\n"));
    EXPECT_THAT(job_text("All Drives"), HasSubstr("\tFileSet = \"All Drives\"\n"));
    EXPECT_THAT(job_text("2024"), HasSubstr("\tFileSet = \"2024\"\n"));
    EXPECT_THAT(job_text("\"All Drives\""), HasSubstr("\tFileSet = \"All Drives\"\n"));
    EXPECT_THAT(job_text("x"), Not(HasSubstr("Schedule")));
}

TEST(BareosResources, RefusesAnythingButAName) {
    for (const auto& value : {""s, "\"\""s, "\""s, "a\n"s, "a\rb"s, "a}"s, "a;b"s, "@|id"s, "a#"s,
                              "a,b"s, "a=b"s, "\"a\" b\""s, "a\\"s, "é"s, "a\0b"s, "a\tb"s}) {
        EXPECT_THROW(job_text(value), BackupSystemError) << value;
        EXPECT_THROW(check_server_id(value), BackupSystemError) << value;
    }
    EXPECT_THROW(check_server_id("../director/bareos-dir"), BackupSystemError);
    EXPECT_THROW(make_job_resource({}, "S"), BackupSystemError);
    EXPECT_THROW(make_client_resource({.id = "S"}, "digest"), BackupSystemError);
    EXPECT_THROW(make_client_resource({.id = "S", .addresses = {{"a;b"}}}, "digest"),
                 BackupSystemError);
}

TEST(BareosResources, ParsesJobsAsOperatorsWriteThem) {
    const auto jobs = parse_jobs(
        "JobDefs { Name = no }\nJob {}\nJob{ Name = old\r\n  X=a=b \n\n bare\u2028Name = "
        "\"new\"\n\xff = 1}"
        "Job\n{ Run { a = 1 } b = 2 }");
    EXPECT_EQ(
        jobs_to_text(jobs),
        "Job {\n\tName = \"new\"\n\tX = a=b \n\tbare = \n\t\xff = 1\n}\nJob {\n\tRun { a = 1 \n}");
    EXPECT_EQ(jobs.at(0).name(), "new");
    EXPECT_EQ(jobs.at(1).name(), std::nullopt);
}

TEST(BareosResources, FindsTheDirectorsName) {
    EXPECT_EQ(parse_director_name("Director {\n Name = \"dir\" \r\n}"), "\"dir\" \r");
    EXPECT_EQ(parse_director_name("Director { Name =}"), "");
    for (const auto* content :
         {"", "Name = x", "Director { }\nName = x }", "Director { Name = x"}) {
        EXPECT_EQ(parse_director_name(content), std::nullopt) << content;
    }
}

TEST(BareosResources, TakesTheEndingOffTheEndOnly) {
    EXPECT_THAT(
        resource_names({"web.config.conf", "notes.txt", "old.conf.conf", "a.conf.tmp", "B.CONF"}),
        testing::ElementsAre("web.config", "old"));
}

TEST(BackupClientFactory, KnowsOnlyBareos) {
    EXPECT_THROW(get_backup_system_client({.backup_system = 1}), UnsupportedBackupSystem);
}

}  // namespace
}  // namespace zelvan_monitor
