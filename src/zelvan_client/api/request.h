#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/http/message.h"
#include "toolkit/json/json.h"
#include "zelvan_client/os_clients/token.h"

namespace zelvan_client {

/// One request, with what each step has learned about it. It belongs to the thread that serves it.
struct Request {
    explicit Request(toolkit::http::Request received = {});

    /// Still escaped, and without the query.
    std::string_view path() const;

    /// The first query argument of that name.
    std::optional<std::string_view> arg(std::string_view name) const;

    /// What stands in the path where the route has <name>, unescaped.
    const std::string& path_parameter(std::string_view name) const;

    std::string_view token() const;

    toolkit::http::Request http;
    std::string id;
    toolkit::http::Fields args;

    std::shared_ptr<const Identity> identity;  ///< Set by `auth_token`.
    toolkit::http::Fields path_parameters;     ///< Set by the route group.
    toolkit::Json json;                        ///< The body; set by `validate`.

    std::optional<std::string> audit_message;
    toolkit::OrderedJson audit_parameters;
};

using Handler = std::function<toolkit::http::Response(Request&)>;

/// Makes a handler that does something before, after or instead of the one it is given.
using Wrapper = std::function<Handler(Handler)>;

/// A 200 answer with a JSON body.
toolkit::http::Response jsonify(const toolkit::OrderedJson& body);

/// Adds the members of an object to the request's audit record.
void add_audit_parameters(Request& request, const toolkit::OrderedJson& parameters);
void set_audit_message(Request& request, std::string message);

}  // namespace zelvan_client
