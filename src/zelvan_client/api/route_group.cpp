#include "zelvan_client/api/route_group.h"

#include <algorithm>
#include <ranges>

#include "toolkit/lists.h"
#include "toolkit/text.h"
#include "toolkit/url.h"
#include "zelvan_client/api/exceptions.h"

namespace zelvan_client {

using toolkit::http::Method;
using toolkit::http::Response;

namespace {

using Segments = std::vector<std::string>;

constexpr std::string_view INTEGER_MARK = "<int:";

/// Splits first and unescapes then, so that an escaped slash never starts a segment.
Segments segments_of(std::string_view path) {
    return toolkit::collect(toolkit::split(path, '/'), toolkit::percent_decode);
}

bool is_parameter(std::string_view pattern) {
    return pattern.starts_with('<');
}

bool fits(std::string_view pattern, std::string_view segment) {
    if (!is_parameter(pattern)) return pattern == segment;
    if (pattern.starts_with(INTEGER_MARK)) return toolkit::is_digits(segment);
    return !segment.empty() && segment.find('/') == std::string_view::npos;
}

bool matches(const Segments& pattern, const Segments& path) {
    return std::ranges::equal(pattern, path, fits);
}

toolkit::http::Fields parameters_of(const Segments& pattern, const Segments& path) {
    toolkit::http::Fields parameters;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (!is_parameter(pattern[at])) continue;
        const bool is_integer = pattern[at].starts_with(INTEGER_MARK);
        const auto name =
            std::string_view(pattern[at]).substr(is_integer ? INTEGER_MARK.size() : 1);
        auto value = path[at];
        if (is_integer) value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
        parameters.emplace_back(name.substr(0, name.size() - 1), std::move(value));
    }
    return parameters;
}

/// "SCHEME://HOST" of an endpoint in the caller's catalogue at the host that the request names, or
/// empty. Only such a host is trusted, so a forged Host header can send no caller elsewhere.
std::string listed_origin_of(const Request& request) {
    const auto host = toolkit::http::find_header(request.http.headers, "Host");
    if (!host || !request.identity) return "";
    for (const auto& endpoint : request.identity->catalog) {
        const auto start = endpoint.url.find("://");
        if (start == std::string::npos) continue;
        const auto end = endpoint.url.find('/', start + 3);
        const auto origin = std::string_view(endpoint.url).substr(0, end);
        if (toolkit::equals_ignoring_case(origin.substr(start + 3), *host)) {
            return std::string(origin);
        }
    }
    return "";
}

/// keystoneauth follows only an absolute location, which is given where the host is one that
/// Keystone lists. Elsewhere the location is relative, which other clients follow.
Response redirect_with_slash(const Request& request) {
    auto target = request.http.target;
    target.insert(request.path().size(), "/");
    return {.status = 308, .headers = {{"Location", listed_origin_of(request) + target}}};
}

}  // namespace

void RouteGroup::route(std::string_view path, std::vector<std::string> methods,
                       const std::vector<Wrapper>& wrappers, Handler handler) {
    for (const auto& wrap : wrappers | std::views::reverse) handler = wrap(std::move(handler));
    if (toolkit::contains(methods, Method::Get)) methods.emplace_back(Method::Head);
    Route added{segments_of(prefix_ + std::string(path)), std::move(methods), std::move(handler)};
    const auto parameter_count = [](const Route& route) {
        return std::ranges::count_if(route.pattern, is_parameter);
    };
    const auto place =
        std::ranges::upper_bound(routes_, parameter_count(added), {}, parameter_count);
    routes_.insert(place, std::move(added));
}

Response RouteGroup::dispatch(Request& request) const {
    auto path = segments_of(request.path());
    std::vector<std::string> allowed;
    for (const auto& route : routes_) {
        if (!matches(route.pattern, path)) continue;
        if (toolkit::contains(route.methods, request.http.method)) {
            request.path_parameters = parameters_of(route.pattern, path);
            return route.handler(request);
        }
        allowed.insert(allowed.end(), route.methods.begin(), route.methods.end());
    }
    if (!allowed.empty()) {
        throw HTTPError(405, "The method is not allowed for this resource.",
                        {{"Allow", toolkit::join(toolkit::distinct(allowed))}});
    }
    path.emplace_back();
    if (std::ranges::any_of(routes_, [&](auto& route) { return matches(route.pattern, path); })) {
        return redirect_with_slash(request);
    }
    throw HTTPNotFound("The resource could not be found.");
}

}  // namespace zelvan_client
