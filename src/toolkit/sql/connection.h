#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "toolkit/sql/statement.h"

namespace toolkit::sql {

inline constexpr std::chrono::seconds CONNECT_TIMEOUT{10};
inline constexpr std::chrono::seconds STATEMENT_TIMEOUT{30};

/// The pieces of SQL in which the databases differ.
struct Dialect {
    std::string_view begin;         ///< Starts a transaction that will write.
    std::string_view for_update;    ///< Ends a SELECT whose rows stay locked until the commit.
    std::string_view integer_list;  ///< A subquery over the integers of a bound JSON array.
    std::string_view count_tables;  ///< Counts the tables that have the bound name.

    std::string_view key_column;  ///< An integer primary key that is never given out twice.
    std::string_view date_time;
    std::string_view long_text;
    std::string_view table_options;  ///< Makes text compare byte for byte.
};

/// One connection, for one thread at a time. Each statement commits on its own unless a
/// transaction is open, and ends in an error after STATEMENT_TIMEOUT.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection() = default;

    /// Hands each row of the result to `on_row`, which must not use this connection. For a
    /// statement that writes, returns the number of rows that it matched.
    std::int64_t execute(const Statement& statement, const RowHandler& on_row = {});

    /// The first field of the last row; 0 when that is null or there is no row.
    std::int64_t query_integer(const Statement& statement);

    /// Runs `work` in a transaction, which is rolled back if `work` throws.
    void transaction(const std::function<void()>& work);

    /// False once the connection has failed or the server has closed it.
    bool is_usable() const { return !broken_ && !closed_by_server(); }

    /// Makes the connection unusable, for when its state is no longer known.
    void abandon() { broken_ = true; }

    virtual const Dialect& dialect() const = 0;

    /// A lock that every connection to this database sees and that ends with this one.
    /// `key` is not negative.
    virtual bool try_lock(std::int64_t key) = 0;
    virtual void unlock(std::int64_t key) = 0;

    /// Whether the server still counts the lock as this connection's. Asking it catches a
    /// session that ended behind a connection which looks sound, as behind a proxy.
    virtual bool holds_lock(std::int64_t key) = 0;

protected:
    virtual std::int64_t run(const Statement& statement, const RowHandler& on_row) = 0;
    virtual bool closed_by_server() const = 0;
    virtual bool may_block(const Statement& /*statement*/) { return true; }

    /// An idle connection has nothing to read unless the server has ended it.
    static bool is_readable(int socket);

    /// Throws the error for an SQLSTATE. A server's own texts can quote values.
    [[noreturn]] static void throw_for_state(std::string_view state);

private:
    bool broken_ = false;
};

}  // namespace toolkit::sql
