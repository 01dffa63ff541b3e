#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "toolkit/http/message.h"
#include "zelvan_client/config.h"
#include "zelvan_client/os_clients/token.h"

namespace zelvan_client {

struct Credentials {
    /// The service's own account, from the option KEYSTONE.
    static Credentials of_service(const Config& conf);

    std::string username;
    std::string password;
    std::string tenant;
    std::string user_domain_name;
    std::string project_domain_name;
};

/// An account's login at Keystone, made on first use and renewed when it runs out. Any thread may
/// use it. A failed login is KSUnauthorized or KSUnavailable.
class Session {
public:
    enum class Scope { Project, Domain };

    Session(const Config& conf, Credentials credentials, Scope scope = Scope::Project);

    /// Keystone's URL, ending in "/v3".
    const std::string& auth_url() const { return auth_url_; }
    const std::string& region() const { return region_; }

    std::shared_ptr<const Identity> identity();

    /// The catalogue's URL for a service. If it has none, the next call asks Keystone again.
    std::string endpoint(std::string_view service_type);

    /// Sends a request with the session's token and, after a 401, once more with a new one.
    toolkit::http::Response send(std::string_view service, const toolkit::http::Request& request);

    /// As `send`, to a path below `auth_url`. Whatever makes Keystone unusable is KSUnavailable.
    toolkit::http::Response get_from_keystone(const std::string& path,
                                              toolkit::http::Fields headers = {});

private:
    struct Login {
        std::string token;
        Identity identity;
    };

    std::shared_ptr<const Login> current();
    std::shared_ptr<const Login> log_in() const;
    void forget(const std::shared_ptr<const Login>& login);

    const std::string auth_url_;
    const std::string region_;
    const Credentials credentials_;
    const Scope scope_;

    std::mutex mutex_;  ///< Never held during a request: a slow login holds up only its caller.
    std::shared_ptr<const Login> login_;
};

}  // namespace zelvan_client
