#include "zelvan_monitor/api/api_support.h"

#include "support.h"

namespace zelvan_monitor {
namespace {

using toolkit::OrderedJson;

TEST(TimestampFilter, ReachesBackFromNowInUtc) {
    constexpr std::chrono::hours reach(3);
    const auto before = toolkit::utc_now();
    const auto filter = get_timestamp_filter(reach);
    const std::string value = filter.at("value");

    EXPECT_EQ(filter, OrderedJson({{"field", "timestamp"}, {"op", "ge"}, {"value", value}}));
    EXPECT_GE(toolkit::parse_date_time(value), before - reach);
    EXPECT_LE(toolkit::parse_date_time(value), toolkit::utc_now() - reach);
}

}  // namespace
}  // namespace zelvan_monitor
