#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/json/json.h"

namespace zelvan_client {

/// A virtual server of the compute service.
struct Server {
    struct Address {
        std::string ip;
        bool is_ipv4;
        bool is_floating;
    };

    /// Throws ClientException for a record of another shape. A record may lack `tenant_id`.
    static Server parse(const toolkit::Json& record);

    /// The tenant_id. Throws ClientException, whose text may be shown to the caller, when the
    /// record has none.
    const std::string& project_id() const;

    std::string id;
    std::string name;
    std::optional<std::string> tenant_id;
    std::vector<Address> addresses;
};

/// A floating IPv4 address, else a fixed IPv4 address, else any other.
std::optional<std::string> get_server_ip(const Server& server);

}  // namespace zelvan_client
