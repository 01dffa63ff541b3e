#pragma once

// Errors whose message is meant for the caller of an API.

#include <exception>
#include <optional>
#include <string>

#include "toolkit/http/message.h"
#include "toolkit/log/logger.h"

namespace zelvan_client {

/// What the log reads of an error, apart from what the caller reads. It goes out under the logger
/// of the code that raised the error.
struct LogRecord {
    toolkit::log::Logger logger;
    toolkit::log::Level level;
    std::string message;

    void write() const { logger.log(level, message); }
};

struct HTTPError : std::exception {
    HTTPError(int status, std::string message, toolkit::http::Fields headers = {},
              std::optional<LogRecord> log = {})
        : status(status),
          message(std::move(message)),
          headers(std::move(headers)),
          log(std::move(log)) {}

    const char* what() const noexcept override { return message.c_str(); }

    int status;
    std::string message;
    toolkit::http::Fields headers;
    std::optional<LogRecord> log;  ///< Whoever answers the error writes it.
};

template <int Status>
struct HTTPErrorOf : HTTPError {
    explicit HTTPErrorOf(std::string message, toolkit::http::Fields headers = {})
        : HTTPError(Status, std::move(message), std::move(headers)) {}

    HTTPErrorOf(LogRecord log, std::string message, toolkit::http::Fields headers = {})
        : HTTPError(Status, std::move(message), std::move(headers), std::move(log)) {}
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

struct HTTPStillLocked : HTTPError {
    HTTPStillLocked()
        : HTTPError(503,
                    "The request was not carried out because another change has not finished. "
                    "Please repeat it.") {}
};

}  // namespace zelvan_client
