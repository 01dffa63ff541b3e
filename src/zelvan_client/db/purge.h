#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/sql/connection.h"

namespace zelvan_client {

/// A table with the columns id, deleted and deleted_at. Its twin "shadow_NAME" has the same
/// columns and no constraint but the primary key.
struct TableInfo {
    struct ForeignKey {
        std::string_view column;  ///< Never null.
        std::string_view table;   ///< Whose id the column holds.
    };

    std::string_view name;
    std::vector<std::string_view> columns;
    std::vector<ForeignKey> foreign_keys;
};

/// Each table stands after those that it refers to.
using TableRegistry = std::vector<TableInfo>;

struct PurgeOptions {
    bool incorrect = false;           ///< Also take rows marked deleted that have no deleted_at.
    std::optional<std::int64_t> age;  ///< Only rows deleted more than this many days ago.
    bool std = false;                 ///< Print each table's count on standard output.
};

/// Moves soft-deleted rows into the shadow tables and returns their number. It works in batches
/// of one transaction each, so it can be interrupted and run again. A row stays while any other
/// row refers to it.
std::int64_t purge(toolkit::sql::Connection& connection, const TableRegistry& base,
                   const PurgeOptions& options);

}  // namespace zelvan_client
