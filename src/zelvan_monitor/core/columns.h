#pragma once

// How the members of a row type become columns. A column is declared once; its kind, and whether
// it may be null, follow from the member's type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "toolkit/date_time.h"
#include "toolkit/sql/criteria.h"

namespace zelvan_monitor {

namespace sql = toolkit::sql;

/// Stores a member as it is. Text that not every database would keep is a ValueError.
struct Plain {
    static sql::Value store(std::string_view /*column*/, std::int64_t value) { return value; }
    static sql::Value store(std::string_view column, const std::string& value);
    static sql::Value store(std::string_view column, toolkit::DateTime value);
    template <class T>
    static sql::Value store(std::string_view column, const std::optional<T>& value) {
        return value ? store(column, *value) : sql::Null{};
    }

    static void load(const sql::Field& field, std::int64_t& value) {
        value = sql::to_integer(field);
    }
    static void load(const sql::Field& field, std::string& value) { value = sql::to_text(field); }
    static void load(const sql::Field& field, toolkit::DateTime& value);
    template <class T>
    static void load(const sql::Field& field, std::optional<T>& value) {
        if (!std::holds_alternative<sql::Null>(field)) load(field, value.emplace());
    }
};

/// Stores text encrypted by the column type that `column_type()` gives.
template <auto column_type>
struct Encrypted {
    static sql::Value store(std::string_view column, const std::string& value) {
        return column_type().encrypt(std::get<std::string>(Plain::store(column, value)));
    }
    static void load(const sql::Field& field, std::string& value) {
        value = column_type().decrypt(sql::to_text(field));
    }
};

/// A row type lists these in a tuple called `columns`.
template <class Owner, class T, class Codec = Plain>
struct Column {
    constexpr Column(std::string_view name, T Owner::* member, Codec /*codec*/ = {})
        : name(name), member(member) {}

    /// Makes the column a foreign key to the id of `table`.
    constexpr Column references(std::string_view table) const {
        auto foreign_key = *this;
        foreign_key.referenced_table = table;
        return foreign_key;
    }

    sql::Value store(const Owner& row) const { return Codec::store(name, row.*member); }
    void load(const sql::Field& field, Owner& row) const { Codec::load(field, row.*member); }

    std::string_view name;
    T Owner::* member;
    std::string_view referenced_table;
};

/// The Column of a member. For a member that is no column it does not compile.
template <auto member, std::size_t index = 0, class Owner, class T>
consteval auto find_column(T Owner::* same_member) {
    constexpr auto candidate = std::get<index>(Owner::columns);
    if constexpr (requires { requires candidate.member == member; }) {
        return candidate;
    } else {
        return find_column<member, index + 1>(same_member);
    }
}

/// For criteria: `column<&Zabbix::object_id> == id`.
template <auto member>
inline constexpr sql::ColumnRef column = []<class Owner, class T>(T Owner::*) {
    return sql::ColumnRef{find_column<member>(member).name, std::is_integral_v<T>};
}(member);

}  // namespace zelvan_monitor
