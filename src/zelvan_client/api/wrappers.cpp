#include "zelvan_client/api/wrappers.h"

#include <fmt/format.h>

#include "toolkit/json/schema.h"
#include "zelvan_client/api/exceptions.h"

namespace zelvan_client {

using toolkit::Json;

namespace {

/// A wrapper that runs `check`, which refuses by throwing, before the handler.
Wrapper guard(std::function<void(Request&)> check) {
    return [check = std::move(check)](Handler handler) {
        return [check, handler = std::move(handler)](Request& request) {
            check(request);
            return handler(request);
        };
    };
}

Json parse_body(const Request& request) {
    try {
        return toolkit::json::parse(request.http.body);
    } catch (const toolkit::json::ParseError& error) {
        throw HTTPBadRequest(fmt::format("The request body is {}.", error.what()));
    }
}

}  // namespace

Wrapper check_availability(const Config& conf, std::string_view option) {
    return guard([feature = conf[option]](Request&) {
        if (!feature.flag()) {
            throw HTTPForbidden(fmt::format("This feature is switched off by {}.", feature.name()));
        }
    });
}

Handler admin_required(Handler handler) {
    return guard([](Request& request) {
        if (!request.identity || !request.identity->is_admin()) {
            throw HTTPForbidden("This request needs the administrator role.");
        }
    })(std::move(handler));
}

Wrapper validate(const Json& schema) {
    return guard([compiled = toolkit::json::Schema(schema)](Request& request) {
        request.json = parse_body(request);
        if (const auto violation = compiled.check(request.json)) {
            const auto& [path, problem] = *violation;
            throw HTTPBadRequest(
                fmt::format("Invalid input: {} {}.", path.empty() ? "the body" : path, problem));
        }
    });
}

Wrapper response(int status) {
    return [status](Handler handler) {
        return [status, handler = std::move(handler)](Request& request) {
            auto answer = handler(request);
            answer.status = status;
            return answer;
        };
    };
}

}  // namespace zelvan_client
