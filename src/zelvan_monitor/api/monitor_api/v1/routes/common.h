#pragma once

// What the route files share.

#include "zelvan_client/api/exceptions.h"
#include "zelvan_client/api/route_group.h"
#include "zelvan_client/os_clients/server.h"
#include "zelvan_monitor/core/db_managers.h"
#include "zelvan_monitor/core/translation.h"

namespace zelvan_monitor {

/// The handler of the probes: having come this far is the answer.
toolkit::http::Response availability(zelvan_client::Request& request);

/// A listing's query: `filters` and the arguments offset, limit and read_deleted.
Query listing_query(const zelvan_client::Request& request, sql::Criteria filters);

/// Asks Nova for a server. One that the caller cannot see is answered with `status_if_missing`.
zelvan_client::Server find_server(const zelvan_client::Request& request,
                                  const std::string& instance_id, int status_if_missing);

/// Runs `step` and answers an `Error` with 400 and the error's own text.
template <class Error>
auto bad_request_on(const auto& step) {
    try {
        return step();
    } catch (const Error& error) {
        throw zelvan_client::HTTPBadRequest(error.what());
    }
}

/// Copies a member of a body, unless it is absent or null.
template <class T>
void read_member(const toolkit::Json& object, std::string_view name, T& target) {
    const auto& value = toolkit::json::member(object, name);
    if (value.is_null()) return;
    if constexpr (std::is_integral_v<T>) {
        target = toolkit::json::whole_number(value).value_or(std::numeric_limits<T>::max());
    } else {
        target = value.get<std::string>();
    }
}

}  // namespace zelvan_monitor
