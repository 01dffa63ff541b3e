#pragma once

// Requests and responses, for the client and the server alike.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::http {

struct Method {
    static constexpr auto Get = "GET";
    static constexpr auto Head = "HEAD";
    static constexpr auto Post = "POST";
    static constexpr auto Put = "PUT";
    static constexpr auto Delete = "DELETE";
};

/// Names with values, in their order: headers, or the arguments of a query.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;  ///< Still escaped: a URL for the client, path and query for the server.
    Fields headers;
    std::string body;
};

struct Response {
    int status = 200;
    Fields headers;
    std::string body;
};

/// The first header of that name, in any letter case.
std::optional<std::string_view> find_header(const Fields& headers, std::string_view name);

/// The unescaped arguments of "a=1&b=two+words".
Fields parse_query(std::string_view query);

/// "Not Found" for 404.
std::string_view reason_phrase(int status);

}  // namespace toolkit::http
