#include "zelvan_monitor/core/db_session.h"

#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {
namespace {

sql::PoolSettings pool_settings() {
    return {.size = CONF.DB["MAX_POOL_SIZE"].integer(),
            .overflow = CONF.DB["MAX_OVERFLOW"].integer(),
            .recycle = std::chrono::seconds(CONF.DB["POOL_RECYCLE"].integer()),
            .timeout = std::chrono::duration<double>(CONF.DB["POOL_TIMEOUT"].number())};
}

}  // namespace

sql::Engine& get_db_engine() {
    // Never destroyed: at exit, the drivers' libraries may be gone before it.
    static auto* const engine = new sql::Engine{get_db_connection_url(CONF), pool_settings()};
    return *engine;
}

void DBSession::select(std::string_view columns, const sql::Selection& rows,
                       const sql::RowHandler& on_row) const {
    const auto connection = engine_.connect();
    connection->execute(sql::select(connection->dialect(), columns, rows), on_row);
}

std::int64_t DBSession::count(const sql::Selection& rows) const {
    const auto connection = engine_.connect();
    return connection->query_integer(sql::count(connection->dialect(), rows));
}

std::int64_t DBSession::insert(std::string_view table, const sql::Assignments& values) const {
    return engine_.connect()->query_integer(sql::insert(table, values));
}

std::int64_t DBSession::execute(const sql::Statement& statement) const {
    return engine_.connect()->execute(statement);
}

void DBSession::execute_all(const std::vector<sql::Statement>& statements) const {
    const auto connection = engine_.connect();
    connection->transaction([&] {
        for (const auto& statement : statements) connection->execute(statement);
    });
}

thread_local std::unique_ptr<DBSession> SessionRegistry::session_;

DBSession& SessionRegistry::current() const {
    if (!session_) session_ = std::make_unique<DBSession>(get_db_engine());
    return *session_;
}

void SessionRegistry::remove() const {
    session_.reset();
}

}  // namespace zelvan_monitor
