#pragma once

// Table managers: the only way to the rows of a table. A manager is a type with static functions
// that names itself as `Self`, so that the base calls what the manager replaces. Rows are plain
// values, and every write is committed when its function returns.

#include <functional>
#include <optional>
#include <vector>

#include "toolkit/lists.h"
#include "zelvan_monitor/core/base_model.h"
#include "zelvan_monitor/core/core_exceptions.h"
#include "zelvan_monitor/core/db_session.h"

namespace zelvan_monitor {

struct Query {
    sql::Criteria filters;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
    std::optional<sql::ColumnRef> order_by;  ///< The manager's default when absent or empty.
    bool descending = false;
    bool exclude_deleted = true;  ///< For soft-delete managers.
};

Query where(std::same_as<sql::Criterion> auto... criteria) {
    return {.filters = {std::move(criteria)...}};
}

template <class Self, Table Model>
class BaseDBManager {
public:
    using model = Model;
    static constexpr auto default_order_field = column<&Model::id>;

    BaseDBManager() = delete;

    static sql::Selection filter_query(Query query) {
        const bool ordered = query.order_by && !query.order_by->name.empty();
        return {.table = Model::table_name,
                .criteria = std::move(query.filters),
                .order_by = (ordered ? *query.order_by : Self::default_order_field).name,
                .descending = query.descending,
                .offset = query.offset,
                .limit = query.limit};
    }

    static std::vector<Model> get_many(Query query = {}) {
        std::vector<Model> rows;
        load(all_columns<Model>, std::move(query),
             [&](Model& row) { rows.push_back(std::move(row)); });
        return rows;
    }

    /// For many rows of which little is needed: calls `visit` with these members of each, and
    /// keeps none. `visit` must not use the database.
    template <auto... members>
    static void for_each(Query query, const auto& visit) {
        load(std::tuple{find_column<members>(members)...}, std::move(query),
             [&](Model& row) { visit(std::move(row.*members)...); });
    }

    /// Throws NoResultFound or MultipleResultsFound unless exactly one row matches.
    static Model get_one(Query query = {}) {
        auto rows = get_many(std::move(query));
        if (rows.empty()) throw NoResultFound("No row was found.");
        if (rows.size() > 1) throw MultipleResultsFound("Multiple rows were found.");
        return std::move(rows.front());
    }

    static Model get_instance(Model instance) { return instance; }
    static Model get_instance(std::int64_t id) {
        return Self::get_one(where(column<&Model::id> == id));
    }

    static std::int64_t count(Query query = {}) {
        return get_db_session().count(Self::filter_query(std::move(query)));
    }

    static bool exists(Query query = {}) { return count(std::move(query)) > 0; }

    /// Throws ValueError for a row that must not be stored. This one accepts all.
    static void validate_instance(const Model& /*instance*/) {}

    /// A validated new row that is not stored. A given id is dropped, here and in `create`.
    static Model create_instance(Model values) {
        values.id = 0;
        Self::validate_instance(values);
        return values;
    }

    static Model create(Model values) {
        values.id = 0;
        return Self::save(std::move(values));
    }

    /// Stops at the first failure and keeps what it has stored.
    static std::vector<Model> create_all(const std::vector<Model>& instances) {
        return toolkit::collect(instances, Self::create);
    }

    static Model save(Model instance, const Model* as_read = nullptr) {
        Self::validate_instance(instance);
        return Self::_save(std::move(instance), as_read);
    }

    /// Inserts a row without an id and updates any other. Given the row `as_read`, it writes only
    /// the columns that differ from that, and so cannot undo what others have changed since.
    static Model _save(Model instance, const Model* as_read = nullptr) {
        if (instance.id == 0) {
            if (!instance.created_at) instance.created_at = toolkit::utc_now();
            instance.id = get_db_session().insert(Model::table_name, values_of(instance));
        } else if (!values_of(instance, as_read).empty() &&
                   get_db_session().execute(update_statement(instance, as_read)) == 0) {
            throw NoResultFound("The row no longer exists.");
        }
        return instance;
    }

    /// Applies `change` to a row, given as such or by its id, and saves it. The id cannot change.
    static Model update_one(const auto& instance_or_id, const std::function<void(Model&)>& change) {
        const Model as_read = Self::get_instance(instance_or_id);
        auto changed = as_read;
        change(changed);
        changed.id = as_read.id;
        return Self::save(std::move(changed), &as_read);
    }

    /// Writes all of the rows or none.
    static void update_many(std::vector<Model> instances) {
        std::vector<sql::Statement> statements;
        for (auto& instance : instances) {
            Self::validate_instance(instance);
            statements.push_back(update_statement(instance, nullptr));
        }
        get_db_session().execute_all(statements);
    }

    static void delete_(std::int64_t id) {
        get_db_session().execute(sql::remove(Model::table_name, id));
    }
    static void delete_(const Model& instance) { delete_(instance.id); }

    /// Stops at the first failure and keeps what it has deleted.
    static void delete_all(const std::vector<Model>& instances) {
        for (const auto& instance : instances) Self::delete_(instance);
    }

    /// Removes every row, soft-deleted ones too, and returns their number.
    static std::int64_t drop() {
        return get_db_session().execute(sql::remove(Model::table_name, std::nullopt));
    }

private:
    static void load(const auto& columns, Query query, const auto& take) {
        std::vector<std::string_view> names;
        for_each_column(columns, [&](const auto& each) { names.push_back(each.name); });
        get_db_session().select(
            toolkit::join(names), Self::filter_query(std::move(query)), [&](sql::Row fields) {
                Model row;
                auto field = fields.begin();
                for_each_column(columns, [&](const auto& each) { each.load(*field++, row); });
                take(row);
            });
    }

    static sql::Assignments values_of(const Model& row, const Model* as_read = nullptr) {
        sql::Assignments values;
        for_each_column(all_columns<Model>, [&](const auto& each) {
            const bool unchanged = as_read != nullptr && as_read->*each.member == row.*each.member;
            if (each.name != "id" && !unchanged) values.emplace_back(each.name, each.store(row));
        });
        return values;
    }

    static sql::Statement update_statement(Model& row, const Model* as_read) {
        if (as_read == nullptr || as_read->updated_at == row.updated_at)
            row.updated_at = toolkit::utc_now();
        return sql::update(Model::table_name, row.id, values_of(row, as_read));
    }
};

/// Deleting marks a row, and reading hides marked rows unless the query says otherwise.
template <class Self, std::derived_from<SoftDeleteMixin> Model>
class SoftDeleteDBManager : public BaseDBManager<Self, Model> {
public:
    static sql::Selection filter_query(Query query) {
        if (query.exclude_deleted)
            query.filters.insert(query.filters.begin(), column<&Model::deleted> == 0);
        return BaseDBManager<Self, Model>::filter_query(std::move(query));
    }

    /// Does not validate: a row that has become invalid can still be deleted.
    static Model delete_(const Model& instance) {
        auto marked = instance;
        marked.deleted = instance.id;
        marked.deleted_at = toolkit::local_now();
        return Self::_save(std::move(marked), &instance);
    }
};

/// Throws a ValueError with one line for each message, if there are any.
inline void reject_if_any(const std::vector<std::string>& messages) {
    if (!messages.empty()) throw ValueError(toolkit::join(messages, "\n"));
}

/// Makes a manager run the `validators` of its row type.
template <class Manager>
class ValidatorMixin : public Manager {
public:
    static void validate_instance(const typename Manager::model& instance) {
        std::vector<std::string> messages;
        for (const auto& validate_field : instance.validators) {
            if (auto message = validate_field(instance); !message.empty())
                messages.push_back(std::move(message));
        }
        reject_if_any(messages);
    }
};

}  // namespace zelvan_monitor
