#include "zelvan_client/os_clients/nova_client.h"

#include "zelvan_client/os_clients/rest.h"

namespace zelvan_client {
namespace {

constexpr auto NOVA = "Nova";

const std::vector<std::vector<std::string>> SERVER_MEMBERS{
    {"server", "id"}, {"server", "name"}, {"server", "tenant_id"}, {"server", "addresses"}};

}  // namespace

toolkit::Json read_server_record(const toolkit::http::Response& response) {
    return toolkit::json::member(rest::read_json(NOVA, response, SERVER_MEMBERS), "server");
}

Server NovaClient::Servers::get(std::string_view id) const {
    const auto response = rest::send(
        NOVA, {toolkit::http::Method::Get, endpoint + "/servers/" + rest::id_segment(id)}, token);
    if (response.status == 401) throw Unauthorized("Nova refused the caller's token.");
    const auto record = read_server_record(response);
    rest::require_id(NOVA, record, id);
    return Server::parse(record);
}

NovaClient nova_client(const Identity& caller, std::string_view token) {
    if (caller.roles.empty()) throw Forbidden("This request needs a token scoped to a project.");
    return {{.endpoint = caller.endpoint("compute"), .token = std::string(token)}};
}

}  // namespace zelvan_client
