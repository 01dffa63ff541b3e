#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/sql/criteria.h"
#include "toolkit/sql/engine.h"

namespace zelvan_monitor {

namespace sql = toolkit::sql;

/// The process's engine, made from the option DB on first use.
sql::Engine& get_db_engine();

/// A thread's access to the database. Each call borrows a connection and commits before it
/// returns, so a thread that waits for something else holds none.
class DBSession {
public:
    explicit DBSession(sql::Engine& engine) : engine_(engine) {}

    void select(std::string_view columns, const sql::Selection& rows,
                const sql::RowHandler& on_row) const;
    std::int64_t count(const sql::Selection& rows) const;

    /// Returns the new row's id.
    std::int64_t insert(std::string_view table, const sql::Assignments& values) const;

    /// Returns the number of rows that the statement matched.
    std::int64_t execute(const sql::Statement& statement) const;

    /// All of them or none.
    void execute_all(const std::vector<sql::Statement>& statements) const;

private:
    sql::Engine& engine_;
};

/// Keeps one session for each thread.
class SessionRegistry {
public:
    DBSession& current() const;

    /// Drops the calling thread's session, if it has one.
    void remove() const;

private:
    static thread_local std::unique_ptr<DBSession> session_;
};

inline constexpr SessionRegistry _db_session;

inline DBSession& get_db_session() {
    return _db_session.current();
}

}  // namespace zelvan_monitor
