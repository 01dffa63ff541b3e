#include "zelvan_client/os_clients/session.h"

#include "zelvan_client/os_clients/rest.h"

namespace zelvan_client {

using toolkit::OrderedJson;

namespace {

namespace http = toolkit::http;

constexpr auto KEYSTONE = "Keystone";
constexpr std::chrono::seconds RENEWAL_MARGIN{30};

std::string versioned(std::string url) {
    url.erase(url.find_last_not_of('/') + 1);
    return url.ends_with("/v3") ? url : url + "/v3";
}

OrderedJson login_request(const Credentials& account, Session::Scope scope) {
    const OrderedJson user{{"name", account.username},
                           {"password", account.password},
                           {"domain", {{"name", account.user_domain_name}}}};
    OrderedJson target{{"domain", {{"name", account.project_domain_name}}}};
    if (scope == Session::Scope::Project) {
        target["name"] = account.tenant;
        target = {{"project", target}};
    }
    return {{"auth",
             {{"identity", {{"methods", {"password"}}, {"password", {{"user", user}}}}},
              {"scope", target}}}};
}

/// Runs an exchange with Keystone and words its failures as Keystone's.
http::Response with_keystone(const std::function<http::Response()>& exchange) {
    try {
        auto response = exchange();
        if (response.status == 401) throw KSUnauthorized(rest::describe(KEYSTONE, response));
        if (response.status >= 500) throw KSUnavailable(rest::describe(KEYSTONE, response));
        return response;
    } catch (const KSUnavailable&) {
        throw;
    } catch (const ConnectFailure& error) {
        throw KSUnavailable(error.what());
    }
}

}  // namespace

Credentials Credentials::of_service(const Config& conf) {
    return {.username = conf.KEYSTONE["auth_user"].text(),
            .password = conf.KEYSTONE["auth_password"].text(),
            .tenant = conf.KEYSTONE["auth_tenant"].text(),
            .user_domain_name = conf.KEYSTONE["user_domain_name"].text(),
            .project_domain_name = conf.KEYSTONE["project_domain_name"].text()};
}

Session::Session(const Config& conf, Credentials credentials, Scope scope)
    : auth_url_(versioned(conf.KEYSTONE["auth_url"].text())),
      region_(conf.KEYSTONE["region_name"].text()),
      credentials_(std::move(credentials)),
      scope_(scope) {}

std::shared_ptr<const Identity> Session::identity() {
    const auto login = current();
    return {login, &login->identity};
}

std::string Session::endpoint(std::string_view service_type) {
    const auto login = current();
    try {
        return login->identity.endpoint(service_type);
    } catch (const EndpointNotFound&) {
        forget(login);
        throw;
    }
}

http::Response Session::send(std::string_view service, const http::Request& request) {
    const auto login = current();
    auto response = rest::send(service, request, login->token);
    if (response.status != 401) return response;
    forget(login);
    return rest::send(service, request, current()->token);
}

http::Response Session::get_from_keystone(const std::string& path, http::Fields headers) {
    const http::Request request{http::Method::Get, auth_url_ + path, std::move(headers)};
    return with_keystone([&] { return send(KEYSTONE, request); });
}

std::shared_ptr<const Session::Login> Session::current() {
    std::unique_lock lock(mutex_);
    if (login_ && toolkit::utc_now() + RENEWAL_MARGIN < login_->identity.expires_at) return login_;
    lock.unlock();
    auto login = log_in();
    lock.lock();
    return login_ = std::move(login);
}

std::shared_ptr<const Session::Login> Session::log_in() const {
    const http::Request request{.method = http::Method::Post,
                                .target = auth_url_ + "/auth/tokens",
                                .body = toolkit::json::dump(login_request(credentials_, scope_))};
    const auto response = with_keystone([&] { return rest::send(KEYSTONE, request, ""); });
    const auto token = http::find_header(response.headers, "X-Subject-Token");
    if (response.status != 201 || !token) {
        // Its message is left out: for a malformed request it can quote the password.
        throw KSUnavailable("Keystone answered the login with " + std::to_string(response.status) +
                            ".");
    }
    return std::make_shared<Login>(
        Login{std::string(*token), Identity::parse(response.body, region_)});
}

void Session::forget(const std::shared_ptr<const Login>& login) {
    const std::scoped_lock lock(mutex_);
    if (login_ == login) login_.reset();
}

}  // namespace zelvan_client
