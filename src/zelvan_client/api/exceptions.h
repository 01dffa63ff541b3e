#pragma once

// Errors whose message is meant for the caller of an API.

#include <exception>
#include <string>

#include "toolkit/http/message.h"

namespace zelvan_client {

struct HTTPError : std::exception {
    HTTPError(int status, std::string message, toolkit::http::Fields headers = {})
        : status(status), message(std::move(message)), headers(std::move(headers)) {}

    const char* what() const noexcept override { return message.c_str(); }

    int status;
    std::string message;
    toolkit::http::Fields headers;
};

template <int Status>
struct HTTPErrorOf : HTTPError {
    explicit HTTPErrorOf(std::string message, toolkit::http::Fields headers = {})
        : HTTPError(Status, std::move(message), std::move(headers)) {}
};

using HTTPBadRequest = HTTPErrorOf<400>;
using HTTPForbidden = HTTPErrorOf<403>;
using HTTPNotFound = HTTPErrorOf<404>;
using HTTPConflict = HTTPErrorOf<409>;

struct HTTPUnauthorized : HTTPError {
    HTTPUnauthorized() : HTTPError(401, "The request you have made requires authentication.") {}
};

struct HTTPIdentityUnavailable : HTTPError {
    HTTPIdentityUnavailable() : HTTPError(503, "The identity service is not available.") {}
};

struct HTTPLockLost : HTTPError {
    HTTPLockLost()
        : HTTPError(503,
                    "The request was stopped because the database lost a lock that it held. "
                    "Please repeat it.") {}
};

}  // namespace zelvan_client
