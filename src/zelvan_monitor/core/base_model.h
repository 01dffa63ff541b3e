#pragma once

// The columns that every table has.

#include <concepts>
#include <cstdint>
#include <optional>

#include "zelvan_client/db/purge.h"
#include "zelvan_monitor/core/columns.h"

namespace zelvan_monitor {

/// Base model to the system models.
struct BaseModel {
    std::int64_t id = 0;  ///< Given by the database; 0 until the row is stored.

    static constexpr std::tuple columns{Column{"id", &BaseModel::id}};
};

/// Both times are in UTC.
struct TimestampMixin {
    std::optional<toolkit::DateTime> created_at;
    std::optional<toolkit::DateTime> updated_at;

    static constexpr std::tuple columns{Column{"created_at", &TimestampMixin::created_at},
                                        Column{"updated_at", &TimestampMixin::updated_at}};
};

struct SoftDeleteMixin {
    std::optional<toolkit::DateTime> deleted_at;  ///< In local time.
    std::int64_t deleted = 0;                     ///< The row's own id once it is deleted.

    static constexpr std::tuple columns{Column{"deleted_at", &SoftDeleteMixin::deleted_at},
                                        Column{"deleted", &SoftDeleteMixin::deleted}};
};

struct BaseSoftTimestampModel : BaseModel, TimestampMixin, SoftDeleteMixin {};

/// A row type: it names its table and lists its own columns.
template <class Model>
concept Table = std::derived_from<Model, BaseSoftTimestampModel> && requires {
    { Model::table_name } -> std::convertible_to<std::string_view>;
    std::get<0>(Model::columns);
};

template <Table Model>
inline constexpr auto all_columns = std::tuple_cat(BaseModel::columns, TimestampMixin::columns,
                                                   SoftDeleteMixin::columns, Model::columns);

void for_each_column(const auto& columns, const auto& visit) {
    std::apply([&](const auto&... each) { (visit(each), ...); }, columns);
}

/// The registry of tables, for what works on all of them.
using Base = zelvan_client::TableRegistry;

/// Register a table after those that it refers to.
template <Table Model>
void register_table(Base& base) {
    auto& table = base.emplace_back(zelvan_client::TableInfo{Model::table_name});
    for_each_column(all_columns<Model>, [&](const auto& each) {
        table.columns.push_back(each.name);
        if (!each.referenced_table.empty())
            table.foreign_keys.push_back({each.name, each.referenced_table});
    });
}

}  // namespace zelvan_monitor
