#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

/// A date and a time of day without a zone.
using DateTime = std::chrono::local_time<std::chrono::microseconds>;

DateTime utc_now();
DateTime local_now();

/// "2024-05-06 07:08:09.000123": all six digits of the fraction, so that texts sort like times.
std::string to_sql_text(DateTime time);

/// "2024-05-06T07:08:09.000123", or without the fraction when it is zero.
std::string to_iso_text(DateTime time);

/// Reads both forms, with up to six digits of fraction and an optional final "Z".
std::optional<DateTime> parse_date_time(std::string_view text);

}  // namespace toolkit
