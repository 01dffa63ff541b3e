#include "toolkit/sql/criteria.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "toolkit/lists.h"
#include "toolkit/text.h"

namespace toolkit::sql {
namespace {

using Assignment = Assignments::value_type;

void append(Statement& statement, const Dialect& dialect, const Criterion& criterion) {
    if (criterion.test == Criterion::Test::Never) {
        statement.text += "1 = 0";
        return;
    }
    statement.text += criterion.test == Criterion::Test::Equals
                          ? fmt::format("{} = ?", criterion.column)
                          : fmt::format("{} IN ({})", criterion.column, dialect.integer_list);
    statement.values.push_back(criterion.value);
}

}  // namespace

Criterion ColumnRef::operator==(std::int64_t value) const {
    return {Criterion::Test::Equals, name, is_integer ? Value(value) : std::to_string(value)};
}

Criterion ColumnRef::operator==(std::string_view value) const {
    if (is_integer) {
        const auto integer = parse_integer(value);
        return integer ? operator==(*integer) : Criterion{};
    }
    return is_storable(value) ? Criterion{Criterion::Test::Equals, name, std::string(value)}
                              : Criterion{};
}

Criterion ColumnRef::in(const std::vector<std::int64_t>& values) const {
    if (values.empty()) return {};
    // As one value, because every database limits the number of values in a statement.
    return {Criterion::Test::Among, name, "[" + join(values, ",") + "]"};
}

Statement select(const Dialect& dialect, std::string_view columns, const Selection& rows) {
    Statement statement{fmt::format("SELECT {} FROM {}", columns, rows.table)};
    std::string_view keyword = " WHERE ";
    for (const auto& criterion : rows.criteria) {
        statement.text += std::exchange(keyword, " AND ");
        append(statement, dialect, criterion);
    }
    statement.text += fmt::format(" ORDER BY {}{}", rows.order_by, rows.descending ? " DESC" : "");
    if (rows.limit || rows.offset) {
        statement.text += " LIMIT ? OFFSET ?";
        statement.values.emplace_back(
            rows.limit.value_or(std::numeric_limits<std::int64_t>::max()));
        statement.values.emplace_back(rows.offset.value_or(0));
    }
    return statement;
}

Statement count(const Dialect& dialect, const Selection& rows) {
    auto statement = select(dialect, "id", rows);
    statement.text = fmt::format("SELECT COUNT(*) FROM ({}) AS counted", statement.text);
    return statement;
}

Statement insert(std::string_view table, const Assignments& values) {
    return {fmt::format("INSERT INTO {} ({}) VALUES ({}) RETURNING id", table,
                        join(collect(values, &Assignment::first)),
                        join(std::string(values.size(), '?'))),
            collect(values, &Assignment::second)};
}

Statement update(std::string_view table, std::int64_t id, const Assignments& values) {
    Statement statement{fmt::format("UPDATE {} SET {} = ? WHERE id = ?", table,
                                    join(collect(values, &Assignment::first), " = ?, ")),
                        collect(values, &Assignment::second)};
    statement.values.emplace_back(id);
    return statement;
}

Statement remove(std::string_view table, std::optional<std::int64_t> id) {
    if (!id) return {fmt::format("DELETE FROM {}", table)};
    return {fmt::format("DELETE FROM {} WHERE id = ?", table), {*id}};
}

}  // namespace toolkit::sql
