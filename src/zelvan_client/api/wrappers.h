#pragma once

// The guards of a route.

#include <string_view>

#include "zelvan_client/api/request.h"
#include "zelvan_client/config.h"

namespace zelvan_client {

/// Answers 403 while the named option is false.
Wrapper check_availability(const Config& conf, std::string_view option);

/// Answers 403 to a caller without the role "admin".
Handler admin_required(Handler handler);

/// Answers 400 unless the body is JSON that matches `schema`, and sets the request's `json`.
Wrapper validate(const toolkit::Json& schema);

/// Sets the status of a successful answer.
Wrapper response(int status);

}  // namespace zelvan_client
