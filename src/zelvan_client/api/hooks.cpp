#include "zelvan_client/api/hooks.h"

#include <array>
#include <chrono>

#include "toolkit/lists.h"
#include "toolkit/log/logger.h"

namespace zelvan_client {

using toolkit::OrderedJson;
using toolkit::http::Response;

namespace {

constexpr toolkit::log::Logger request_logger("zelvan_client.api.request_log");
constexpr toolkit::log::Logger audit_logger("zelvan_client.api.audit");

constexpr auto READING_METHODS = std::to_array<std::string_view>({"GET", "HEAD", "OPTIONS"});

OrderedJson text_or_null(const std::string& text) {
    return text.empty() ? OrderedJson() : OrderedJson(text);
}

}  // namespace

Response with_request_id(Request& request, const Handler& next) {
    const toolkit::log::RequestScope scope(request.id);
    auto response = next(request);
    response.headers.emplace_back("x-openstack-request-id", request.id);
    return response;
}

Response with_request_log(Request& request, const Handler& next) {
    using namespace std::chrono;
    const auto started = steady_clock::now();
    auto response = next(request);
    request_logger.info(R"("{} {}" status: {} len: {} time: {} ms)", request.http.method,
                        request.path(), response.status, response.body.size(),
                        duration_cast<milliseconds>(steady_clock::now() - started).count());
    return response;
}

Response with_audit(std::string_view service, Request& request, const Handler& next) {
    if (toolkit::contains(READING_METHODS, request.http.method)) return next(request);
    request.audit_parameters = OrderedJson::object();
    auto response = next(request);
    const auto caller = request.identity ? request.identity : std::make_shared<Identity>();
    audit_logger.info("{}", toolkit::json::dump({
                                {"request_id", request.id},
                                {"service", service},
                                {"user", text_or_null(caller->user_id)},
                                {"project", text_or_null(caller->project_id)},
                                {"method", request.http.method},
                                {"path", request.path()},
                                {"status", response.status},
                                {"message", toolkit::json::or_null(request.audit_message)},
                                {"parameters", request.audit_parameters},
                            }));
    return response;
}

Response answer_outside(Request& request, const Handler& make_answer) {
    return with_request_id(request,
                           [&](Request& same) { return with_request_log(same, make_answer); });
}

}  // namespace zelvan_client
