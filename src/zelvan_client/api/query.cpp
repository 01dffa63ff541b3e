#include "zelvan_client/api/query.h"

#include <fmt/format.h>

#include <limits>

#include "toolkit/text.h"
#include "zelvan_client/api/exceptions.h"

namespace zelvan_client {

std::optional<std::int64_t> int_from_string(const Request& request, std::string_view name) {
    const auto text = request.arg(name);
    if (!text) return std::nullopt;
    if (!toolkit::is_digits(*text)) {
        throw HTTPBadRequest(
            fmt::format("Invalid input: {} must be an integer of at least 0.", name));
    }
    // No table is that long, so the largest integer does for any larger one.
    return toolkit::parse_integer(*text).value_or(std::numeric_limits<std::int64_t>::max());
}

bool bool_from_string(const Request& request, std::string_view name) {
    const auto text = request.arg(name).value_or("");
    const auto value = text.empty() ? false : toolkit::parse_boolean(text);
    if (!value) throw HTTPBadRequest(fmt::format("Invalid input: {} must be true or false.", name));
    return *value;
}

toolkit::sql::Criteria make_model_filters(const Request& request,
                                          std::initializer_list<toolkit::sql::ColumnRef> columns) {
    toolkit::sql::Criteria filters;
    for (const auto& column : columns) {
        if (const auto value = request.arg(column.name)) filters.push_back(column == *value);
    }
    return filters;
}

}  // namespace zelvan_client
