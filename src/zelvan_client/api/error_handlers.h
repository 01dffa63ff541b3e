#pragma once

// The one place where errors become answers.

#include <exception>
#include <functional>

#include "zelvan_client/api/exceptions.h"
#include "zelvan_client/api/request.h"

namespace zelvan_client {

struct ErrorHandler {
    bool (*exception)(const std::exception&);  ///< Whether the entry answers this error.
    toolkit::http::Response (*handler)(const std::exception&, bool traceback_enabled);
};

/// Answers an HTTPError with its status and message, and writes its log record.
extern const ErrorHandler APIErrorHandler;

/// Answers a database lock that was lost under the request with 503, which asks for a repeat. The
/// lock's holder has logged it.
extern const ErrorHandler LostLockHandler;

/// Answers a database lock that another held for longer than the request would wait: it logs a
/// WARNING and answers 503, which asks for a repeat. Such a request has changed nothing.
extern const ErrorHandler StillLockedHandler;

/// Answers a client's refusal of the caller's token: Unauthorized with 401, and Forbidden with 403
/// and the error's text.
extern const ErrorHandler ClientErrorHandler;

/// Logs any error and answers with a fixed text: 503 if Keystone is at fault, and else 500.
extern const ErrorHandler UnknownErrorHandler;

/// {"error": {"code": ..., "title": ..., "message": ...}}
toolkit::http::Response error_response(const HTTPError& error);

}  // namespace zelvan_client
