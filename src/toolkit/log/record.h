#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "toolkit/date_time.h"
#include "toolkit/log/level.h"

namespace toolkit::log {

struct Record {
    DateTime time = local_now();
    Level level;
    std::string_view name;  ///< Of the logger.
    std::string_view message;
    std::string_view request_info = "-";
    std::string_view traceback;  ///< Empty unless the record is about an exception.
};

/// A line with every field that a format can have.
inline constexpr std::string_view DEFAULT_FORMAT =
    "{asctime}.{msecs} {process} {levelname} {name} [{request_info}] {message}";

/// The record as a line in `format`, and then its traceback.
/// Control characters are escaped, so outside text cannot forge a line.
std::string format_record(std::string_view format, const Record& record);

/// One indented line with the type and text of `error`, and one for each error nested in it.
std::string traceback_of(const std::exception& error);

}  // namespace toolkit::log
