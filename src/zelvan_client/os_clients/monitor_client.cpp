#include "zelvan_client/os_clients/monitor_client.h"

#include "toolkit/lists.h"
#include "zelvan_client/os_clients/rest.h"

namespace zelvan_client {

using toolkit::Json;

namespace {

namespace http = toolkit::http;

constexpr auto MONITOR = "the Monitor API";

bool may_pass(const http::Response& response) {
    return response.status >= 500 ||
           toolkit::contains(std::array{401, 408, 429}, response.status) ||
           http::find_header(response.headers, "Retry-After");
}

}  // namespace

MonitorClient::MonitorClient(std::shared_ptr<Session> session, std::string service_type)
    : session_(std::move(session)), service_type_(std::move(service_type)) {}

Json MonitorClient::info() const {
    return rest::read_json(MONITOR, send(http::Method::Get, "/info"));
}

void MonitorClient::zabbix_hosts_delete(std::string_view hostname) const {
    const auto response = send(http::Method::Delete, "/zabbix/hosts/" + rest::segment(hostname));
    rest::require_success(MONITOR, response);
    // Any other success comes from something that is not this API.
    if (response.status != 204) throw ConnectFailure(rest::describe(MONITOR, response));
}

http::Response MonitorClient::send(std::string method, const std::string& path) const {
    auto response =
        session_->send(MONITOR, {std::move(method), session_->endpoint(service_type_) + path});
    if (may_pass(response)) throw ConnectFailure(rest::describe(MONITOR, response));
    return response;
}

MonitorClient get_monitor_client(const Config& conf, std::shared_ptr<Session> session) {
    return {std::move(session), conf.KEYSTONE["MONITOR_SERVICE_TYPE"].text()};
}

}  // namespace zelvan_client
