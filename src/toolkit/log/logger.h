#pragma once

#include <fmt/format.h>

#include <exception>
#include <string_view>

#include "toolkit/log/config.h"

namespace toolkit::log {

/// A component's voice in the log: `constexpr Logger logger("zelvan_monitor.api");`.
class Logger {
public:
    constexpr explicit Logger(std::string_view name) : name_(name) {}

    template <class... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::Debug, format, fmt::make_format_args(args...));
    }
    template <class... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::Info, format, fmt::make_format_args(args...));
    }
    template <class... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::Warning, format, fmt::make_format_args(args...));
    }
    template <class... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::Error, format, fmt::make_format_args(args...));
    }
    template <class... Args>
    void critical(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::Critical, format, fmt::make_format_args(args...));
    }

    /// A record whose level is known only as the program runs.
    void log(Level level, std::string_view message) const {
        write(level, "{}", fmt::make_format_args(message));
    }

    /// An ERROR record with the error's text.
    void exception(const std::exception& error, bool with_traceback) const;

private:
    void write(Level level, fmt::string_view format, fmt::format_args args) const;

    std::string_view name_;
};

}  // namespace toolkit::log
