#pragma once

// Statements about the rows of one table. Names come from the code; values are always bound.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/sql/connection.h"

namespace toolkit::sql {

struct Criterion {
    enum class Test { Never, Equals, Among };

    Test test = Test::Never;
    std::string_view column;
    Value value;
};

/// All of them must hold.
using Criteria = std::vector<Criterion>;

/// A column, to build criteria from. A value that the column could not hold matches no row,
/// whatever a database would make of it.
struct ColumnRef {
    Criterion operator==(std::int64_t value) const;
    Criterion operator==(std::string_view value) const;
    Criterion in(const std::vector<std::int64_t>& values) const;

    std::string_view name;
    bool is_integer = false;
};

/// Which rows of a table, and in which order.
struct Selection {
    std::string_view table;
    Criteria criteria;
    std::string_view order_by;
    bool descending = false;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
};

using Assignments = std::vector<std::pair<std::string_view, Value>>;

/// `columns` is a list with commas.
Statement select(const Dialect& dialect, std::string_view columns, const Selection& rows);
Statement count(const Dialect& dialect, const Selection& rows);

/// Its one result is the new row's "id".
Statement insert(std::string_view table, const Assignments& values);

Statement update(std::string_view table, std::int64_t id, const Assignments& values);

/// Without an id it removes every row.
Statement remove(std::string_view table, std::optional<std::int64_t> id);

}  // namespace toolkit::sql
