#pragma once

#include <string>
#include <string_view>

#include "toolkit/http/message.h"
#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/server.h"
#include "zelvan_client/os_clients/token.h"

namespace zelvan_client {

struct NovaClient {
    struct Servers {
        /// The server of exactly this id, or NotFound. Unauthorized if Nova refuses the token.
        Server get(std::string_view id) const;

        std::string endpoint;
        std::string token;
    };

    Servers servers;
};

/// The `server` of Nova's answer for one server, with only what Server::parse reads: a server's
/// metadata, up to what its quota allows, is checked and dropped as it is read. Throws as
/// rest::read_json does.
toolkit::Json read_server_record(const toolkit::http::Response& response);

/// A client that acts with the caller's own token, and so sees only what the caller may see.
/// An unscoped token, which has no catalogue, is Forbidden.
NovaClient nova_client(const Identity& caller, std::string_view token);

}  // namespace zelvan_client
