#include "zelvan_client/api/request.h"

#include <algorithm>
#include <stdexcept>

#include "toolkit/crypto.h"
#include "toolkit/text.h"

namespace zelvan_client {

using toolkit::OrderedJson;
using toolkit::http::Response;

namespace {

const std::string* find_field(const toolkit::http::Fields& fields, std::string_view name) {
    const auto found = std::ranges::find(fields, name, &toolkit::http::Fields::value_type::first);
    return found == fields.end() ? nullptr : &found->second;
}

}  // namespace

Request::Request(toolkit::http::Request received)
    : http(std::move(received)),
      id("req-" + toolkit::crypto::random_uuid()),
      args(toolkit::http::parse_query(toolkit::partition(http.target, '?').second)) {}

std::string_view Request::path() const {
    return toolkit::partition(http.target, '?').first;
}

std::optional<std::string_view> Request::arg(std::string_view name) const {
    if (const auto* value = find_field(args, name)) return *value;
    return std::nullopt;
}

const std::string& Request::path_parameter(std::string_view name) const {
    if (const auto* value = find_field(path_parameters, name)) return *value;
    throw std::logic_error("The route has no parameter " + std::string(name) + ".");
}

std::string_view Request::token() const {
    return toolkit::http::find_header(http.headers, "X-Auth-Token").value_or("");
}

Response jsonify(const OrderedJson& body) {
    return {.headers = {{"Content-Type", "application/json"}}, .body = toolkit::json::dump(body)};
}

void add_audit_parameters(Request& request, const OrderedJson& parameters) {
    request.audit_parameters.update(parameters);
}

void set_audit_message(Request& request, std::string message) {
    request.audit_message = std::move(message);
}

}  // namespace zelvan_client
