#pragma once

#include <string>

#include "zelvan_client/api/request.h"
#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/server.h"

namespace zelvan_client {

struct NovaClient {
    struct Servers {
        /// The server of exactly this id, or NotFound.
        Server get(std::string_view id) const;

        std::string endpoint;
        std::string token;
    };

    Servers servers;
};

/// A client that acts with the caller's own token, and so sees only what the caller may see.
/// An unscoped token, which has no catalogue, is HTTPForbidden.
NovaClient nova_client(const Request& request);

}  // namespace zelvan_client
