#include "zelvan_client/os_clients/keystone_client.h"

#include "zelvan_client/os_clients/rest.h"

namespace zelvan_client {

using toolkit::Json;

namespace {

constexpr auto KEYSTONE = "Keystone";

}  // namespace

Json KeystoneClient::Domains::get(std::string_view id) const {
    const auto response = session->get_from_keystone("/domains/" + rest::id_segment(id));
    Json domain = toolkit::json::member(rest::read_json(KEYSTONE, response), "domain");
    rest::require_id(KEYSTONE, domain, id);
    return domain;
}

Json KeystoneClient::Projects::list(std::string_view user) const {
    const auto response =
        session->get_from_keystone("/users/" + rest::id_segment(user) + "/projects");
    return rest::read_json(KEYSTONE, response).at("projects");
}

KeystoneClient get_admin_keystone_client(const Config& conf, bool domain) {
    const auto scope = domain ? Session::Scope::Domain : Session::Scope::Project;
    auto session = std::make_shared<Session>(conf, Credentials::of_service(conf), scope);
    session->identity();
    return {std::move(session)};
}

}  // namespace zelvan_client
