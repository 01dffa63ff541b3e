#pragma once

// Reading query arguments. A malformed one is an HTTPBadRequest that names it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "toolkit/sql/criteria.h"
#include "zelvan_client/api/request.h"

namespace zelvan_client {

/// An integer from 0 upwards; nothing when the argument is absent.
std::optional<std::int64_t> int_from_string(const Request& request, std::string_view name);

/// true/yes/on/1 or false/no/off/0; false when the argument is absent or empty.
bool bool_from_string(const Request& request, std::string_view name);

/// For each column that a query argument is named after: the column equals that argument.
toolkit::sql::Criteria make_model_filters(const Request& request,
                                          std::initializer_list<toolkit::sql::ColumnRef> columns);

}  // namespace zelvan_client
