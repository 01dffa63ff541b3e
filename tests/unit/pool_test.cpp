#include "toolkit/sql/pool.h"

#include <future>

#include "support.h"
#include "toolkit/sql/engine.h"
#include "toolkit/sql/sqlite.h"

namespace toolkit::sql {
namespace {

using namespace std::chrono_literals;

struct PoolTest : testing::Test {
    Pool pool_with(PoolSettings settings) {
        return {[this] {
                    ++opened;
                    return connect_sqlite({.path = directory.path / "db"});
                },
                settings};
    }

    TemporaryDirectory directory;
    std::atomic<int> opened = 0;
};

TEST_F(PoolTest, OverflowsUpToItsLimitAndKeepsOnlyItsSize) {
    auto pool = pool_with({.size = 1, .overflow = 1, .timeout = 20ms});
    for (const int expected : {2, 3}) {
        const auto first = pool.acquire();
        const auto second = pool.acquire();
        EXPECT_THROW(pool.acquire(), TimeoutError);
        EXPECT_EQ(opened, expected);
    }
}

TEST_F(PoolTest, AWaiterGetsTheConnectionThatIsReturned) {
    auto pool = pool_with({.size = 1, .timeout = 60s});
    auto lease = pool.acquire();
    auto waiter = std::async([&] { return pool.acquire()->query_integer({"SELECT 7"}); });
    lease.reset();
    EXPECT_EQ(waiter.get(), 7);
    EXPECT_EQ(opened, 1);
}

TEST_F(PoolTest, ReplacesOldAndBrokenConnections) {
    auto recycling = pool_with({.recycle = 0s});
    recycling.acquire();
    recycling.acquire();
    EXPECT_EQ(opened, 2);

    auto keeping = pool_with({});
    keeping.acquire()->abandon();
    EXPECT_TRUE(keeping.acquire()->is_usable());
    EXPECT_EQ(opened, 4);
}

TEST_F(PoolTest, AFailedConnectCostsNoPlace) {
    Engine engine("sqlite:///" + percent_encode((directory.path / "later/db").native()),
                  {.timeout = 20ms});
    EXPECT_THROW(engine.connect(), ConnectionError);
    create_directories(directory.path / "later");
    EXPECT_NO_THROW(engine.connect());
}

}  // namespace
}  // namespace toolkit::sql
