#pragma once

// What happens around every request, whatever its route.

#include <string_view>

#include "zelvan_client/api/request.h"

namespace zelvan_client {

/// Puts the request's id into the log records made meanwhile and into the answer's header.
toolkit::http::Response with_request_id(Request& request, const Handler& next);

/// Logs one line at INFO with the method, path, status, size and duration.
toolkit::http::Response with_request_log(Request& request, const Handler& next);

/// Logs one JSON object at INFO for a request that asks for a change, whatever its outcome.
toolkit::http::Response with_audit(std::string_view service, Request& request, const Handler& next);

/// For an answer that is made before the application is reached: it too has an id and is logged.
toolkit::http::Response answer_outside(Request& request, const Handler& make_answer);

}  // namespace zelvan_client
