#include "zelvan_client/os_clients/server.h"

#include <algorithm>

#include "zelvan_client/os_clients/exceptions.h"

namespace zelvan_client {

Server Server::parse(const toolkit::Json& record) {
    using toolkit::json::member;
    try {
        Server server{record.at("id"), record.at("name")};
        if (const auto& tenant = member(record, "tenant_id"); !tenant.is_null())
            server.tenant_id = tenant.get<std::string>();
        for (const auto& network : member(record, "addresses")) {
            for (const auto& address : network) {
                const std::string ip = address.at("addr");
                if (ip.empty()) continue;
                server.addresses.push_back(
                    {.ip = ip,
                     .is_ipv4 = member(address, "version") == 4,
                     .is_floating = member(address, "OS-EXT-IPS:type") == "floating"});
            }
        }
        return server;
    } catch (const toolkit::Json::exception&) {
        throw ClientException("Nova's answer does not describe a server.");
    }
}

const std::string& Server::project_id() const {
    if (!tenant_id) throw ClientException("Nova's record of the server has no tenant_id.");
    return *tenant_id;
}

std::optional<std::string> get_server_ip(const Server& server) {
    if (server.addresses.empty()) return std::nullopt;
    const auto merit = [](const auto& address) {
        return std::pair(address.is_ipv4, address.is_floating);
    };
    return std::ranges::max(server.addresses, {}, merit).ip;
}

}  // namespace zelvan_client
