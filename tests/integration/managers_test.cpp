// The table managers against the database and the Keystone of the configuration. The system tests
// start those and run this once for each kind of database.

#include <fmt/format.h>

#include <future>

#include "../unit/support.h"
#include "zelvan_monitor/backup_systems/backup_managers.h"
#include "zelvan_monitor/settings.h"
#include "zelvan_monitor/zabbix/zabbix_account_manager.h"

namespace zelvan_monitor {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using toolkit::DateTime;
using Accounts = ZabbixManager;
using Assignments = ServerBackupTemplatesManager;
using Templates = BackupTemplatesManager;

/// The same table without soft deletion.
struct PlainAccounts : BaseDBManager<PlainAccounts, Zabbix> {};

std::vector<std::string> owners(Query query = {}) {
    return toolkit::collect(Accounts::get_many(std::move(query)), &Zabbix::object_id);
}

std::vector<Zabbix> add_accounts(const std::vector<std::string>& owners) {
    return Accounts::create_all(
        toolkit::collect(owners, [](auto& owner) { return Zabbix{.object_id = owner}; }));
}

bool is_about(std::optional<DateTime> time, DateTime expected) {
    return time && std::chrono::abs(*time - expected) < 30min;  // Tells UTC from local time.
}

struct Managers : testing::Test {
    void SetUp() override {
        Templates::drop();
        BackupSystemsManager::drop();
        Accounts::drop();
    }
};

TEST_F(Managers, ARowGoesThroughItsLife) {
    Zabbix wanted{
        .zabbix_user_login = "é", .zabbix_user_password = repeated("😀", 128), .object_id = "p"};
    wanted.id = 999'999;
    const auto id = Accounts::create(wanted).id;
    auto row = Accounts::get_instance(id);
    EXPECT_NE(id, wanted.id);
    EXPECT_EQ(row.zabbix_user_password, wanted.zabbix_user_password);
    EXPECT_TRUE(is_about(row.created_at, toolkit::utc_now()));
    EXPECT_FALSE(row.updated_at || row.deleted_at || row.deleted != 0);

    Accounts::update_one(id, [](Zabbix& changed) { changed.id = 5, changed.object_id = "q"; });
    const auto updated = Accounts::get_instance(id);
    EXPECT_EQ(std::tie(updated.object_id, updated.created_at), std::tuple("q", row.created_at));
    EXPECT_TRUE(is_about(updated.updated_at, toolkit::utc_now()));

    Accounts::delete_(updated);
    EXPECT_THROW(Accounts::get_instance(id), NoResultFound);
    row = Accounts::get_one({.exclude_deleted = false});
    EXPECT_EQ(row.deleted, id);
    EXPECT_TRUE(is_about(row.deleted_at, toolkit::local_now()));
    EXPECT_EQ(Accounts::drop(), 1);
    EXPECT_GT(Accounts::create({}).id, id);
}

TEST_F(Managers, AStaleCopyUndoesNothing) {
    const auto stale = add_accounts({"p"}).front();
    Accounts::update_one(stale, [](Zabbix& row) { row.object_id = "q"; });
    Accounts::delete_(stale);
    Accounts::update_one(stale, [](Zabbix& row) { row.zabbix_user_login = "late"; });
    EXPECT_THAT(owners(), IsEmpty());
    EXPECT_THAT(owners({.exclude_deleted = false}), ElementsAre("q"));
}

TEST_F(Managers, QueriesFilterOrderAndPage) {
    const auto rows = add_accounts({"b", "a", "d", "c", "e"});
    EXPECT_THAT(owners({.offset = 3}), ElementsAre("c", "e"));
    EXPECT_THAT(owners({.offset = 1, .limit = 2}), ElementsAre("a", "d"));
    EXPECT_THAT(owners({.offset = 0, .order_by = sql::ColumnRef{}}),
                ElementsAre("b", "a", "d", "c", "e"));
    EXPECT_THAT(owners({.limit = 0}), IsEmpty());
    EXPECT_THAT(owners({.limit = 2, .order_by = column<&Zabbix::object_id>, .descending = true}),
                ElementsAre("e", "d"));
    EXPECT_EQ(Accounts::count({.limit = 2}), 2);
    EXPECT_THROW(Accounts::get_one(), MultipleResultsFound);

    std::vector<std::int64_t> many(100'000, 1LL << 40);
    many.push_back(rows[2].id);
    EXPECT_THAT(owners(where(column<&Zabbix::id>.in(many))), ElementsAre("d"));
    EXPECT_FALSE(Accounts::exists(where(column<&Zabbix::id>.in({}))));
}

TEST_F(Managers, ValuesMatchExactlyOrNotAtAll) {
    const auto id = std::to_string(add_accounts({"p"}).front().id);
    EXPECT_TRUE(
        Accounts::exists(where(column<&Zabbix::id> == id, column<&Zabbix::object_id> == "p")));
    for (const auto& text : {"P"s, "p "s, "p\0x"s, "p\xff"s, "' OR ''='"s, "%"s}) {
        EXPECT_FALSE(Accounts::exists(where(column<&Zabbix::object_id> == text))) << text;
    }
    for (const auto& text : {id + "abc", id + ".5", ""s, "4294967297"s, repeated("9", 30)}) {
        EXPECT_FALSE(Accounts::exists(where(column<&Zabbix::id> == text))) << text;
    }
    EXPECT_THROW(Accounts::create({.object_id = "p\0x"s}), ValueError);
    EXPECT_THROW(Accounts::create({.zabbix_user_password = "\xff"}), ValueError);
}

TEST_F(Managers, UpdateManyWritesAllOrNothing) {
    auto rows = add_accounts({"a", "b"});
    rows[0].object_id = "changed";
    rows[1].zabbix_user_login = repeated("x", 101);
    EXPECT_THROW(Accounts::update_many(rows), ValueError);
    EXPECT_THAT(owners(), ElementsAre("a", "b"));
    rows[1].zabbix_user_login = "fine";
    Accounts::update_many(rows);
    EXPECT_THAT(owners(), ElementsAre("changed", "b"));
}

TEST_F(Managers, APlainManagerDeletesForGood) {
    const auto rows = add_accounts({"a", "b", "c"});
    PlainAccounts::delete_all({rows[0]});
    PlainAccounts::delete_(rows[1].id);
    PlainAccounts::delete_(rows[1].id);
    EXPECT_EQ(PlainAccounts::create_instance(rows[2]).id, 0);
    EXPECT_THAT(owners({.exclude_deleted = false}), ElementsAre("c"));
}

TEST_F(Managers, TemplatesAreValidatedFieldByField) {
    EXPECT_EQ(message_of<ValueError>(
                  [] { Templates::create({.domain_id = "nowhere", .level = 3, .file_set = ""}); }),
              "Domain with id nowhere is not found.\n"
              "Field name must be less than or equal 100 characters long.\n"
              "Field level must be one of the following values: 0, 1, 2.\n"
              "Field file_set must be less than or equal 256 characters long.");
    for (const auto& id :
         {""s, ".."s, "default/"s, "default?x"s, "DEFAULT"s, "default "s, "config"s, "😀"s}) {
        EXPECT_EQ(domain_id_exists(id, "domain_id"), "Domain with id " + id + " is not found.");
    }
    EXPECT_FALSE(Templates::exists());
}

TEST_F(Managers, DeletingATemplateDeletesItsAssignments) {
    const auto doomed = Templates::create(
        {.domain_id = "default", .name = "a", .description = repeated("é", 70'000)});
    const auto kept = Templates::create({.domain_id = "default", .name = "b"});
    EXPECT_EQ(Templates::get_instance(doomed.id).description, doomed.description);
    for (const auto id : {doomed.id, kept.id, doomed.id})
        Assignments::create({.instance_id = "s", .backup_templates_id = id});
    Templates::delete_all({doomed});
    EXPECT_EQ(Assignments::get_one().backup_templates_id, kept.id);
    EXPECT_EQ(Assignments::count({.exclude_deleted = false}), 3);

    const auto refusal = message_of<sql::IntegrityError>(
        [] { Assignments::create({.instance_id = "hunter2", .backup_templates_id = 424242}); });
    EXPECT_THAT(refusal, testing::HasSubstr("constraint"));
    EXPECT_THAT(refusal, Not(testing::ContainsRegex("hunter2|424242")));
}

TEST_F(Managers, SecretsAreNotStoredInTheClear) {
    BackupSystems wanted{
        .domain_id = "default", .hostname = "h", .private_key = repeated("key", 30'000)};
    wanted.set_password("é");
    BackupSystemsManager::create(wanted);
    EXPECT_EQ(BackupSystemsManager::get_one().private_key, wanted.private_key);
    std::string stored;
    get_db_engine().connect()->execute(
        {"SELECT password, private_key FROM backup_systems"}, [&](sql::Row row) {
            EXPECT_EQ(sql::to_text(row[0]), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
            stored = sql::to_text(row[1]);
        });
    EXPECT_THAT(stored, AllOf(Not(IsEmpty()), Not(testing::HasSubstr("keykey"))));
}

TEST_F(Managers, EachThreadHasItsOwnSession) {
    const auto* mine = &get_db_session();
    EXPECT_NE(std::async(std::launch::async, [] { return &get_db_session(); }).get(), mine);
    EXPECT_EQ(&get_db_session(), mine);
}

TEST_F(Managers, ANamedLockKeepsOutOtherThreadsAndOtherEngines) {
    sql::Engine other(get_db_connection_url(CONF));
    {
        const auto held = get_db_engine().lock("a", 10s);
        EXPECT_THROW(std::ignore = get_db_engine().lock("a", 30ms), sql::LockTimeoutError);
        EXPECT_THROW(std::ignore = other.lock("a", 30ms), sql::LockTimeoutError);
        EXPECT_NO_THROW(std::ignore = other.lock("b", 10s));
    }
    EXPECT_NO_THROW(std::ignore = other.lock("a", 10s));
}

/// Needs DB options other than the defaults, so that a pool that ignored them would show it.
TEST(PoolOptions, WithEveryConnectionTakenTheNextCallerWaitsItsTimeOutAndFails) {
    const auto capacity = CONF.DB["MAX_POOL_SIZE"].integer() + CONF.DB["MAX_OVERFLOW"].integer();
    const std::chrono::duration<double> timeout(CONF.DB["POOL_TIMEOUT"].number());
    std::vector<sql::Pool::Lease> taken;
    for (std::int64_t n = 0; n < capacity; ++n) taken.push_back(get_db_engine().connect());

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(
        message_of<sql::TimeoutError>([] { std::ignore = get_db_engine().connect(); }),
        fmt::format("No database connection became free within {} seconds.", timeout.count()));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, timeout);
    taken.pop_back();
    EXPECT_TRUE(get_db_engine().connect()->is_usable());
}

}  // namespace
}  // namespace zelvan_monitor
