#pragma once

// What goes to a database and what comes back.

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit::sql {

using Null = std::monostate;

/// A value to bind. Times are bound as text.
using Value = std::variant<Null, std::int64_t, std::string>;

/// SQL with a "?" for each value, and no "?" for any other purpose.
struct Statement {
    std::string text;
    std::vector<Value> values;
};

/// A value that was read. Some databases send integers as text; `to_integer` takes both forms.
using Field = std::variant<Null, std::int64_t, std::string_view>;

/// Valid only during the call that it is handed to.
using Row = std::span<const Field>;
using RowHandler = std::function<void(Row)>;

/// Any failure of a database. Its text holds neither a bound value nor a password.
struct Error : std::runtime_error {
    using runtime_error::runtime_error;
};

/// The database cannot be reached, or the connection broke or stalled.
struct ConnectionError : Error {
    using Error::Error;
};

/// A constraint refused the change.
struct IntegrityError : Error {
    using Error::Error;
};

/// No connection or lock became free in time.
struct TimeoutError : Error {
    using Error::Error;
};

/// Another held a named lock for longer than the caller would wait.
struct LockTimeoutError : TimeoutError {
    using TimeoutError::TimeoutError;
};

/// A lock that was taken may have ended with its connection, so another may hold it now.
struct LostLockError : Error {
    using Error::Error;
};

/// Null reads as 0 and as the empty text.
std::int64_t to_integer(const Field& field);
std::string_view to_text(const Field& field);

/// Whether every database keeps `text` as it is: valid UTF-8 without a NUL.
bool is_storable(std::string_view text);

}  // namespace toolkit::sql
