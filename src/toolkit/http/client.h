#pragma once

#include <chrono>
#include <stdexcept>
#include <stop_token>

#include "toolkit/http/message.h"

namespace toolkit::http {

/// No complete response arrived. The text holds no header and no part of the body.
struct TransportError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// One exchange on a connection of its own, over HTTP or verified HTTPS. The path is sent as it
/// is and redirects are not followed. `timeout` covers the whole exchange; `stop` ends it early.
Response send(const Request& request, std::chrono::milliseconds timeout, std::stop_token stop = {});

}  // namespace toolkit::http
