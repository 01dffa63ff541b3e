#include "toolkit/http/message.h"

#include <boost/beast/http/status.hpp>
#include <ostream>  // Beast uses it without including it.

#include "toolkit/text.h"
#include "toolkit/url.h"

namespace toolkit::http {

std::optional<std::string_view> find_header(const Fields& headers, std::string_view name) {
    for (const auto& [candidate, value] : headers) {
        if (equals_ignoring_case(candidate, name)) return value;
    }
    return std::nullopt;
}

Fields parse_query(std::string_view query) {
    const auto decode = [](std::string_view text) {
        return percent_decode(replace_all(std::string(text), "+", " "));
    };
    Fields arguments;
    for (const auto argument : split(query, '&')) {
        const auto [name, value] = partition(argument, '=');
        if (!name.empty()) arguments.emplace_back(decode(name), decode(value));
    }
    return arguments;
}

std::string_view reason_phrase(int status) {
    return obsolete_reason(static_cast<boost::beast::http::status>(status));
}

}  // namespace toolkit::http
