#include "zelvan_client/os_clients/rest.h"

#include <fmt/format.h>

#include "toolkit/http/client.h"
#include "toolkit/text.h"
#include "toolkit/url.h"

namespace zelvan_client::rest {
namespace {

namespace http = toolkit::http;
namespace json = toolkit::json;

constexpr std::chrono::seconds TIMEOUT{30};
constexpr std::size_t MAX_ID_LENGTH = 255;

/// From {"ANY NAME": {"message": TEXT}}.
std::string error_message(const std::string& body) {
    try {
        for (const auto& error : json::parse(body)) {
            const auto& message = json::member(error, "message");
            if (message.is_string()) return message;
        }
        return "no message";
    } catch (const json::ParseError&) {
        return "no readable message";
    }
}

}  // namespace

http::Response send(std::string_view service, http::Request request, const std::string& token) {
    request.headers.emplace_back("Accept", "application/json");
    if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    if (!token.empty()) request.headers.emplace_back("X-Auth-Token", token);
    try {
        return http::send(request, TIMEOUT);
    } catch (const http::TransportError& error) {
        throw ConnectFailure(fmt::format("Cannot reach {}: {}", service, error.what()));
    }
}

std::string describe(std::string_view service, const http::Response& response) {
    return fmt::format("{} answered {}: {}", service, response.status,
                       error_message(response.body));
}

void require_success(std::string_view service, const http::Response& response) {
    if (response.status == 404) throw NotFound(describe(service, response));
    if (response.status / 100 != 2) throw ClientException(describe(service, response));
}

toolkit::Json read_json(std::string_view service, const http::Response& response) {
    return read_json(service, response, {});
}

toolkit::Json read_json(std::string_view service, const http::Response& response,
                        json::Paths kept) {
    require_success(service, response);
    try {
        return json::parse(response.body, kept);
    } catch (const json::ParseError& error) {
        throw ClientException(fmt::format("The answer of {} is {}.", service, error.what()));
    }
}

std::string segment(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        throw NotFound(fmt::format(R"(Nothing can have the name "{}".)", name));
    }
    return toolkit::percent_encode(name);
}

std::string id_segment(std::string_view id) {
    if (id.size() > MAX_ID_LENGTH || !toolkit::is_visible_ascii(id) ||
        id.find('/') != std::string_view::npos) {
        throw NotFound("Nothing can have such an id.");
    }
    return segment(id);
}

void require_id(std::string_view service, const toolkit::Json& resource, std::string_view id) {
    if (json::member(resource, "id") != id) {
        throw NotFound(fmt::format("{} knows nothing of the id {}.", service, id));
    }
}

}  // namespace zelvan_client::rest
