#pragma once

#include <string>
#include <vector>

#include "zelvan_client/api/request.h"

namespace zelvan_client {

/// The routes under one prefix. Once it is filled, any thread may use it.
class RouteGroup {
public:
    explicit RouteGroup(std::string prefix) : prefix_(std::move(prefix)) {}

    /// In `path`, <name> takes one segment and <int:name> one of decimal digits; a literal segment
    /// wins over both. The wrappers run from left to right, and the handler inside the last.
    void route(std::string_view path, std::vector<std::string> methods,
               const std::vector<Wrapper>& wrappers, Handler handler);

    /// Calls the matching route. HEAD is served by GET, and a path that lacks its final slash is
    /// redirected. Throws HTTPError with 404 or 405.
    toolkit::http::Response dispatch(Request& request) const;

private:
    using Segments = std::vector<std::string>;

    struct Route {
        Segments pattern;
        std::vector<std::string> methods;
        Handler handler;
    };

    std::string prefix_;
    std::vector<Route> routes_;  ///< Those with fewer parameters first.
};

}  // namespace zelvan_client
