#include "zelvan_client/os_clients/token.h"

#include <fmt/format.h>

#include "toolkit/lists.h"
#include "toolkit/text.h"
#include "zelvan_client/os_clients/exceptions.h"

namespace zelvan_client {
namespace {

using toolkit::Json;
using toolkit::json::member;

constexpr std::string_view ADMIN_ROLE = "admin";

std::vector<Identity::Endpoint> read_catalog(const Json& catalog, std::string_view region) {
    std::vector<Identity::Endpoint> endpoints;
    for (const auto& service : catalog) {
        for (const auto& endpoint : member(service, "endpoints")) {
            if (!region.empty() && member(endpoint, "region_id") != region) continue;
            endpoints.push_back({service.at("type"), endpoint.at("interface"), endpoint.at("url")});
        }
    }
    return endpoints;
}

}  // namespace

Identity Identity::parse(std::string_view body, std::string_view region) {
    try {
        const auto answer = toolkit::json::parse(body);
        const auto& token = answer.at("token");
        return {
            .user_id = token.at("user").at("id"),
            .project_id = token.contains("project") ? token.at("project").at("id") : "",
            .roles =
                toolkit::collect(member(token, "roles"),
                                 [](const Json& role) -> std::string { return role.at("name"); }),
            .catalog = read_catalog(member(token, "catalog"), region),
            .expires_at =
                toolkit::parse_date_time(token.at("expires_at").get<std::string>()).value(),
        };
    } catch (const std::exception&) {
        throw KSUnavailable("Keystone's answer does not describe a token.");
    }
}

bool Identity::is_admin() const {
    return std::ranges::any_of(
        roles, [](const auto& role) { return toolkit::equals_ignoring_case(role, ADMIN_ROLE); });
}

std::string Identity::endpoint(std::string_view service_type) const {
    for (const std::string_view interface : {"internal", "public", "admin"}) {
        for (const auto& each : catalog) {
            if (each.service_type == service_type && each.interface == interface) {
                return each.url.substr(0, each.url.find_last_not_of('/') + 1);
            }
        }
    }
    throw EndpointNotFound(fmt::format("The catalogue has no endpoint of type {}.", service_type));
}

}  // namespace zelvan_client
