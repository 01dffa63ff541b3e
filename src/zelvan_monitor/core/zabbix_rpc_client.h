#pragma once

// Zabbix's JSON-RPC API. Each call is one HTTP exchange; nothing is retried, cached or logged.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/json/json.h"

namespace zelvan_monitor {

inline constexpr std::chrono::seconds ZABBIX_TIMEOUT{30};

/// The time-out of a call; none stands for ZABBIX_TIMEOUT.
using ZabbixTimeout = std::optional<std::chrono::seconds>;

struct ZabbixClientException : std::runtime_error {
    using runtime_error::runtime_error;
};

/// The exchange failed, or the server answered with an HTTP error status.
struct ZabbixConnectionError : ZabbixClientException {
    using ZabbixClientException::ZabbixClientException;
};

/// The server answered, but not with a usable result.
struct ZabbixAPIException : ZabbixClientException {
    using ZabbixClientException::ZabbixClientException;
};

/// Zabbix understood the call and turned it down.
struct ZabbixRefusal : ZabbixAPIException {
    using ZabbixAPIException::ZabbixAPIException;
};

class ZabbixClient;

/// One kind of Zabbix object.
class ZabbixResource {
public:
    ZabbixResource(const ZabbixClient& client, std::string_view name)
        : client_(client), name_(name) {}

    /// A list, which is empty when Zabbix sent no result.
    toolkit::OrderedJson get(const toolkit::OrderedJson& params) const;

    /// Each returns the object of ids with which Zabbix confirms a change. Any other result is
    /// a ZabbixAPIException, since the change may not have been made.
    toolkit::OrderedJson create(const toolkit::OrderedJson& params) const {
        return change("create", params);
    }
    toolkit::OrderedJson update(const toolkit::OrderedJson& params) const {
        return change("update", params);
    }
    toolkit::OrderedJson delete_(const toolkit::OrderedJson& params) const {
        return change("delete", params);
    }

protected:
    toolkit::OrderedJson call(std::string_view operation, const toolkit::OrderedJson& params,
                              ZabbixTimeout timeout = std::nullopt) const;

private:
    toolkit::OrderedJson change(std::string_view operation,
                                const toolkit::OrderedJson& params) const;

    const ZabbixClient& client_;
    std::string_view name_;
};

struct ZabbixHostGroup : ZabbixResource {
    explicit ZabbixHostGroup(const ZabbixClient& client) : ZabbixResource(client, "hostgroup") {}
};

struct ZabbixUserGroup : ZabbixResource {
    explicit ZabbixUserGroup(const ZabbixClient& client) : ZabbixResource(client, "usergroup") {}
};

struct ZabbixHost : ZabbixResource {
    explicit ZabbixHost(const ZabbixClient& client) : ZabbixResource(client, "host") {}
};

struct ZabbixTemplate : ZabbixResource {
    explicit ZabbixTemplate(const ZabbixClient& client) : ZabbixResource(client, "template") {}
};

struct ZabbixUser : ZabbixResource {
    explicit ZabbixUser(const ZabbixClient& client) : ZabbixResource(client, "user") {}

    /// Returns the token.
    std::string login(const toolkit::OrderedJson& params,
                      ZabbixTimeout timeout = std::nullopt) const;
    toolkit::OrderedJson logout() const { return call("logout", toolkit::OrderedJson::object()); }
};

/// A logged-in client.
class ZabbixClient {
public:
    /// Logs in with the params "user", "password" and then each member of `login_extras`, in its
    /// order. `timeout` holds for the login only. Throws std::invalid_argument, and sends nothing,
    /// when `login_extras` is no object or repeats "user" or "password".
    ZabbixClient(const std::string& url, const std::string& account, const std::string& password,
                 ZabbixTimeout timeout = std::nullopt,
                 const toolkit::OrderedJson& login_extras = toolkit::OrderedJson::object());
    ZabbixClient(const ZabbixClient&) = delete;
    ZabbixClient& operator=(const ZabbixClient&) = delete;
    ~ZabbixClient() = default;

    /// The "result" of the answer; null when it has none.
    toolkit::OrderedJson do_request(
        std::string_view method,
        const toolkit::OrderedJson& params = toolkit::OrderedJson::object(),
        ZabbixTimeout timeout = std::nullopt) const;

    const std::string api_url;
    const ZabbixHostGroup hostgroup{*this};
    const ZabbixUserGroup usergroup{*this};
    const ZabbixUser user{*this};
    const ZabbixHost host{*this};
    const ZabbixTemplate template_{*this};

private:
    std::string token_;
};

/// The result in the body of an answer, or the ZabbixAPIException that the body stands for.
toolkit::OrderedJson read_zabbix_answer(std::string_view body);

}  // namespace zelvan_monitor
