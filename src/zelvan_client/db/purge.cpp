#include "zelvan_client/db/purge.h"

#include <fmt/format.h>

#include <ranges>

#include "toolkit/date_time.h"
#include "toolkit/lists.h"

namespace zelvan_client {
namespace {

namespace sql = toolkit::sql;

constexpr std::int64_t BATCH_SIZE = 1000;
constexpr std::int64_t MAX_AGE_DAYS = 365'000;  // Keeps the cut-off a date that all databases know.

/// The condition under which a row of `table` is to be moved.
sql::Statement due_rows(const TableInfo& table, const TableRegistry& base,
                        const PurgeOptions& options) {
    sql::Statement due{"deleted_at IS NOT NULL"};
    if (options.age) {
        const std::chrono::days age(std::min(*options.age, MAX_AGE_DAYS));
        due = {"deleted_at < ?", {toolkit::to_sql_text(toolkit::local_now() - age)}};
    }
    due.text = fmt::format("deleted <> 0 AND ({}{})", due.text,
                           options.incorrect ? " OR deleted_at IS NULL" : "");
    for (const auto& other : base) {
        for (const auto& key : other.foreign_keys) {
            if (key.table != table.name) continue;
            due.text += fmt::format(" AND id NOT IN (SELECT DISTINCT {0} FROM {1})", key.column,
                                    other.name);
        }
    }
    return due;
}

/// Locks the next rows after the id `after`, so that none changes or gains a reference while it
/// is being moved, and returns the last one's id; `after` itself when there are no more.
std::int64_t lock_batch(sql::Connection& connection, const TableInfo& table, std::int64_t after) {
    const auto select = fmt::format("SELECT id FROM {} WHERE id > ? ORDER BY id LIMIT ? {}",
                                    table.name, connection.dialect().for_update);
    return std::max(after, connection.query_integer({select, {after, BATCH_SIZE}}));
}

std::int64_t move_batch(sql::Connection& connection, const TableInfo& table, sql::Statement due,
                        std::int64_t after, std::int64_t last) {
    due.values.insert(due.values.end(), {after, last});
    connection.execute(
        {fmt::format(
             "INSERT INTO shadow_{0} ({1}) SELECT {1} FROM {0} WHERE {2} AND id > ? AND id <= ?",
             table.name, toolkit::join(table.columns), due.text),
         due.values});
    return connection.execute(
        {fmt::format("DELETE FROM {0} WHERE id > ? AND id <= ? AND deleted <> 0 "
                     "AND EXISTS (SELECT 1 FROM shadow_{0} WHERE shadow_{0}.id = {0}.id)",
                     table.name),
         {after, last}});
}

std::int64_t purge_table(sql::Connection& connection, const TableInfo& table,
                         const sql::Statement& due) {
    std::int64_t moved = 0;
    for (std::int64_t after = -1, last = 0; last > after;) {
        after = last;
        connection.transaction([&] {
            last = lock_batch(connection, table, after);
            moved += move_batch(connection, table, due, after, last);
        });
    }
    return moved;
}

}  // namespace

std::int64_t purge(sql::Connection& connection, const TableRegistry& base,
                   const PurgeOptions& options) {
    std::int64_t total = 0;
    for (const auto& table : base | std::views::reverse) {
        const auto moved = purge_table(connection, table, due_rows(table, base, options));
        if (options.std) fmt::print("{}: {}\n", table.name, moved);
        total += moved;
    }
    return total;
}

}  // namespace zelvan_client
