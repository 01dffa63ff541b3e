#pragma once

#include <memory>
#include <string>

#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/session.h"

namespace zelvan_client {

struct KeystoneClient {
    struct Domains {
        /// The domain of exactly this id, or KSNotFound.
        toolkit::Json get(std::string_view id) const;
        std::shared_ptr<Session> session;
    };

    struct Projects {
        /// The projects on which a user has a role.
        toolkit::Json list(std::string_view user) const;
        std::shared_ptr<Session> session;
    };

    std::string user_id() const { return session->identity()->user_id; }

    std::shared_ptr<Session> session;
    Domains domains{session};
    Projects projects{session};
};

/// Logs the service's own account in, scoped to the domain of its project or, without `domain`,
/// to that project.
KeystoneClient get_admin_keystone_client(const Config& conf, bool domain = true);

}  // namespace zelvan_client
