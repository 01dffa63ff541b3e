#include "zelvan_client/api/error_handlers.h"

#include "toolkit/log/logger.h"
#include "toolkit/sql/statement.h"
#include "zelvan_client/os_clients/exceptions.h"

namespace zelvan_client {

using toolkit::http::Response;

namespace {

constexpr toolkit::log::Logger logger("zelvan_client.api.error_handlers");

template <class Error>
bool is_a(const std::exception& error) {
    return dynamic_cast<const Error*>(&error) != nullptr;
}

Response answer_api_error(const std::exception& error, bool /*traceback_enabled*/) {
    const auto& refusal = dynamic_cast<const HTTPError&>(error);
    if (refusal.log) refusal.log->write();
    return error_response(refusal);
}

Response answer_still_locked(const std::exception& error, bool /*traceback_enabled*/) {
    logger.warning("{}", error.what());
    return error_response(HTTPStillLocked());
}

bool is_callers_refusal(const std::exception& error) {
    return is_a<Unauthorized>(error) || is_a<Forbidden>(error);
}

Response answer_client_error(const std::exception& error, bool /*traceback_enabled*/) {
    if (is_a<Unauthorized>(error)) return error_response(HTTPUnauthorized());
    return error_response(HTTPForbidden(error.what()));
}

Response answer_unknown_error(const std::exception& error, bool traceback_enabled) {
    logger.exception(error, traceback_enabled);
    if (is_a<KSUnavailable>(error)) return error_response(HTTPIdentityUnavailable());
    return error_response(
        {500, "An unexpected error occurred. Please contact your administrator."});
}

}  // namespace

constinit const ErrorHandler APIErrorHandler{is_a<HTTPError>, answer_api_error};
constinit const ErrorHandler LostLockHandler{
    is_a<toolkit::sql::LostLockError>,
    [](const std::exception&, bool) { return error_response(HTTPLockLost()); }};
constinit const ErrorHandler StillLockedHandler{is_a<toolkit::sql::LockTimeoutError>,
                                                answer_still_locked};
constinit const ErrorHandler ClientErrorHandler{is_callers_refusal, answer_client_error};
constinit const ErrorHandler UnknownErrorHandler{[](const std::exception&) { return true; },
                                                 answer_unknown_error};

Response error_response(const HTTPError& error) {
    auto response = jsonify({{"error",
                              {{"code", error.status},
                               {"title", toolkit::http::reason_phrase(error.status)},
                               {"message", error.message}}}});
    response.status = error.status;
    response.headers.insert(response.headers.end(), error.headers.begin(), error.headers.end());
    return response;
}

}  // namespace zelvan_client
