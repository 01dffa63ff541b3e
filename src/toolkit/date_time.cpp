#include "toolkit/date_time.h"

#include <fmt/format.h>

#include <ctime>

namespace toolkit {
namespace {

using namespace std::chrono;

constexpr std::size_t WHOLE_SECONDS_LENGTH = std::string_view("2024-05-06 07:08:09").size();
constexpr std::size_t FRACTION_DIGITS = 6;

/// Whether `text` has a digit wherever `shape` has a zero and the same character elsewhere.
bool has_shape(std::string_view text, std::string_view shape) {
    return std::ranges::equal(text, shape, [](char actual, char wanted) {
        if (wanted == '0') return actual >= '0' && actual <= '9';
        return actual == wanted || (wanted == ' ' && actual == 'T');
    });
}

}  // namespace

DateTime utc_now() {
    return DateTime(floor<microseconds>(system_clock::now().time_since_epoch()));
}

DateTime local_now() {
    const auto now = utc_now();
    const std::time_t unix_time = floor<seconds>(now.time_since_epoch()).count();
    std::tm local{};
    localtime_r(&unix_time, &local);
    return now + seconds(local.tm_gmtoff);
}

std::string to_sql_text(DateTime time) {
    const year_month_day date(floor<days>(time));
    const hh_mm_ss clock(time - floor<days>(time));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}", int{date.year()},
                       unsigned{date.month()}, unsigned{date.day()}, clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

std::string to_iso_text(DateTime time) {
    auto text = to_sql_text(time);
    text[text.find(' ')] = 'T';
    if (time == floor<seconds>(time)) text.resize(WHOLE_SECONDS_LENGTH);
    return text;
}

std::optional<DateTime> parse_date_time(std::string_view text) {
    constexpr std::string_view SHAPE = "0000-00-00 00:00:00.000000";
    if (text.ends_with('Z')) text.remove_suffix(1);
    if (text.size() < WHOLE_SECONDS_LENGTH || !has_shape(text, SHAPE.substr(0, text.size()))) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t first, std::size_t digits) {
        unsigned value = 0;
        for (auto at = first; at < first + digits; ++at) {
            value = value * 10 + (at < text.size() ? static_cast<unsigned>(text[at] - '0') : 0);
        }
        return value;
    };
    const auto date =
        year(static_cast<int>(number(0, 4))) / month(number(5, 2)) / day(number(8, 2));
    if (!date.ok()) return std::nullopt;
    return local_days(date) + hours(number(11, 2)) + minutes(number(14, 2)) +
           seconds(number(17, 2)) + microseconds(number(20, FRACTION_DIGITS));
}

}  // namespace toolkit
