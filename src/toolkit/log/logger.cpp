#include "toolkit/log/logger.h"

namespace toolkit::log {

void Logger::exception(const std::exception& error, bool with_traceback) const {
    if (!is_enabled(name_, Level::Error)) return;
    dispatch({.level = Level::Error,
              .name = name_,
              .message = error.what(),
              .traceback = with_traceback ? traceback_of(error) : ""});
}

void Logger::write(Level level, fmt::string_view format, fmt::format_args args) const {
    if (!is_enabled(name_, level)) return;
    dispatch({.level = level, .name = name_, .message = fmt::vformat(format, args)});
}

}  // namespace toolkit::log
