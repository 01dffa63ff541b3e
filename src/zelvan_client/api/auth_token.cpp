#include "zelvan_client/api/auth_token.h"

#include "toolkit/text.h"
#include "zelvan_client/api/error_handlers.h"
#include "zelvan_client/api/hooks.h"
#include "zelvan_client/api/token_cache.h"
#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/session.h"

namespace zelvan_client {

using toolkit::http::Response;

namespace {

constexpr std::size_t CACHE_CAPACITY = 4096;
constexpr std::size_t MAX_TOKEN_LENGTH = 4096;

class TokenCheck {
public:
    TokenCheck(Handler app, const Config& conf)
        : app_(std::move(app)), session_(conf, Credentials::of_service(conf)) {}

    /// KSUnavailable leaves it, to be answered like any other unexpected error.
    Response handle(Request& request) {
        request.identity = identify(request.token());
        auto response = request.identity ? app_(request) : answer_outside(request, refuse);
        if (response.status == 401) {
            response.headers.emplace_back("WWW-Authenticate",
                                          "Keystone uri=\"" + session_.auth_url() + "\"");
        }
        return response;
    }

private:
    static Response refuse(Request& /*request*/) { return error_response(HTTPUnauthorized()); }

    /// Null for a token that is not valid.
    std::shared_ptr<const Identity> identify(std::string_view token) {
        const auto now = toolkit::utc_now();
        if (auto known = cache_.find(token, now)) return known;
        auto identity = ask_keystone(token);
        if (identity) cache_.store(token, identity, now);
        return identity;
    }

    std::shared_ptr<const Identity> ask_keystone(std::string_view token) {
        if (token.empty() || token.size() > MAX_TOKEN_LENGTH || !toolkit::is_visible_ascii(token)) {
            return nullptr;
        }
        const auto response =
            session_.get_from_keystone("/auth/tokens", {{"X-Subject-Token", std::string(token)}});
        if (response.status == 404) return nullptr;
        if (response.status != 200) {
            // Its message is left out: it can quote the token.
            throw KSUnavailable("Keystone answered the token check with " +
                                std::to_string(response.status) + ".");
        }
        return std::make_shared<Identity>(Identity::parse(response.body, session_.region()));
    }

    Handler app_;
    Session session_;
    TokenCache cache_{CACHE_CAPACITY};
};

}  // namespace

Handler auth_token(Handler app, const Config& conf) {
    return std::bind_front(&TokenCheck::handle, std::make_shared<TokenCheck>(std::move(app), conf));
}

}  // namespace zelvan_client
