#include "zelvan_monitor/core/zabbix_rpc_client.h"

#include <fmt/format.h>

#include <array>

#include "toolkit/http/client.h"
#include "toolkit/lists.h"

namespace zelvan_monitor {

using toolkit::OrderedJson;

namespace {

namespace http = toolkit::http;
namespace json = toolkit::json;

constexpr auto UNUSABLE_ANSWER = "Failed to process Zabbix response";
constexpr auto unauthorized_methods =
    std::to_array<std::string_view>({"apiinfo.version", "user.login"});

std::string post(const std::string& url, const OrderedJson& request_body, ZabbixTimeout timeout) {
    http::Response response;
    try {
        response = http::send({http::Method::Post,
                               url,
                               {{"Content-Type", "application/json-rpc"}},
                               json::dump_spaced_ascii(request_body)},
                              timeout.value_or(ZABBIX_TIMEOUT));
    } catch (const http::TransportError& error) {
        throw ZabbixConnectionError(fmt::format("Unable to connect to Zabbix: {0}", error.what()));
    }
    if (response.status >= 400 && response.status <= 599) {
        throw ZabbixConnectionError(
            fmt::format("Server response error. Error code: {0}.", response.status));
    }
    return std::move(response.body);
}

[[noreturn]] void throw_reported_error(const OrderedJson& error) {
    const auto& message = json::member(error, "message");
    const auto& data = json::member(error, "data");
    if (!message.is_string()) throw ZabbixAPIException(UNUSABLE_ANSWER);
    throw ZabbixRefusal(message.get<std::string>() +
                        (data.is_string() ? " " + data.get<std::string>() : ""));
}

OrderedJson login_params(const std::string& account, const std::string& password,
                         const OrderedJson& extras) {
    if (!extras.is_object() || extras.contains("user") || extras.contains("password")) {
        throw std::invalid_argument(
            "The login's further params must be an object without "
            "\"user\" and \"password\".");
    }
    OrderedJson params{{"user", account}, {"password", password}};
    params.update(extras);
    return params;
}

}  // namespace

OrderedJson read_zabbix_answer(std::string_view body) {
    OrderedJson response_body;
    try {
        response_body = json::parse_ordered(body);
    } catch (const json::ParseError&) {
        throw ZabbixAPIException(UNUSABLE_ANSWER);
    }
    if (!response_body.is_object()) throw ZabbixAPIException(UNUSABLE_ANSWER);
    if (const auto& error = json::member(response_body, "error"); json::is_truthy(error)) {
        throw_reported_error(error);
    }
    return std::move(response_body["result"]);
}

OrderedJson ZabbixResource::get(const OrderedJson& params) const {
    auto result = call("get", params);
    if (result.is_null()) return OrderedJson::array();
    if (!result.is_array() || !std::ranges::all_of(result, &OrderedJson::is_object)) {
        throw ZabbixAPIException(UNUSABLE_ANSWER);
    }
    return result;
}

OrderedJson ZabbixResource::change(std::string_view operation, const OrderedJson& params) const {
    auto result = call(operation, params);
    if (!result.is_object()) throw ZabbixAPIException(UNUSABLE_ANSWER);
    return result;
}

OrderedJson ZabbixResource::call(std::string_view operation, const OrderedJson& params,
                                 ZabbixTimeout timeout) const {
    return client_.do_request(fmt::format("{0}.{1}", name_, operation), params, timeout);
}

std::string ZabbixUser::login(const OrderedJson& params, ZabbixTimeout timeout) const {
    const auto token = call("login", params, timeout);
    if (!token.is_string()) throw ZabbixAPIException(UNUSABLE_ANSWER);
    return token;
}

ZabbixClient::ZabbixClient(const std::string& url, const std::string& account,
                           const std::string& password, ZabbixTimeout timeout,
                           const OrderedJson& login_extras)
    : api_url(url + "/api_jsonrpc.php") {
    token_ = user.login(login_params(account, password, login_extras), timeout);
}

OrderedJson ZabbixClient::do_request(std::string_view method, const OrderedJson& params,
                                     ZabbixTimeout timeout) const {
    OrderedJson request_body{
        {"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", "1"}};
    if (!toolkit::contains(unauthorized_methods, method)) request_body["auth"] = token_;
    return read_zabbix_answer(post(api_url, request_body, timeout));
}

}  // namespace zelvan_monitor
