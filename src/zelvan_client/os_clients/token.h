#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/date_time.h"
#include "toolkit/json/json.h"

namespace zelvan_client {

/// What Keystone says about a token. It does not hold the token itself.
struct Identity {
    struct Endpoint {
        std::string service_type;
        std::string interface;
        std::string url;
    };

    /// Reads the body of Keystone's answer, keeping the endpoints of `region`, or all if that is
    /// empty. Throws KSUnavailable for a body of another shape.
    static Identity parse(std::string_view body, std::string_view region);

    bool is_admin() const;

    /// The URL of a service without a final slash, by preference the internal one. Throws
    /// EndpointNotFound.
    std::string endpoint(std::string_view service_type) const;

    std::string user_id;
    std::string project_id;  ///< Empty unless the token is scoped to a project.
    std::vector<std::string> roles;
    std::vector<Endpoint> catalog;
    toolkit::DateTime expires_at;  ///< In UTC.
};

}  // namespace zelvan_client
