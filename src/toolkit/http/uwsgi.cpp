#include "toolkit/http/uwsgi.h"

#include <fmt/format.h>
#include <uwsgi_generated.h>

#include <span>

#include "toolkit/text.h"

namespace toolkit::http {
namespace {

std::string_view text_of(const iovec& piece) {
    return {static_cast<const char*>(piece.iov_base), piece.iov_len};
}

Fields read_headers(const wsgi_request& request) {
    constexpr std::string_view PREFIX = "HTTP_";
    const std::span variables(request.hvec, request.var_cnt);  // Names and values in turn.
    Fields headers;
    for (std::size_t at = 0; at + 1 < variables.size(); at += 2) {
        const auto name = text_of(variables[at]);
        if (!name.starts_with(PREFIX)) continue;
        headers.emplace_back(replace_all(std::string(name.substr(PREFIX.size())), "_", "-"),
                             text_of(variables[at + 1]));
    }
    return headers;
}

Response answer(wsgi_request& request, const Service& service) {
    if (request.post_cl > MAX_REQUEST_BODY) {
        return service.refuse(413, "The request body is too large.");
    }
    std::string body;
    while (body.size() < request.post_cl) {
        ssize_t size = 0;
        const char* data = uwsgi_request_body_read(&request, /*all that is left*/ 0, &size);
        if (data == nullptr || size <= 0)
            return service.refuse(400, "The request body is cut off.");
        body.append(data, static_cast<std::size_t>(size));
    }
    return service.answer({.method = {request.method, request.method_len},
                           .target = {request.uri, request.uri_len},
                           .headers = read_headers(request),
                           .body = std::move(body)});
}

std::uint16_t short_size(const std::string& text) {
    return static_cast<std::uint16_t>(text.size());
}

}  // namespace

int serve_uwsgi(wsgi_request* request, const Service& service) {
    if (uwsgi_parse_vars(request) != 0) return -1;
    auto response = answer(*request, service);
    auto status = fmt::format("{} {}", response.status, reason_phrase(response.status));
    uwsgi_response_prepare_headers(request, status.data(), short_size(status));
    for (auto& [name, value] : response.headers) {
        uwsgi_response_add_header(request, name.data(), short_size(name), value.data(),
                                  short_size(value));
    }
    if (response.status != 204) uwsgi_response_add_content_length(request, response.body.size());
    uwsgi_response_write_headers_do(request);
    if (std::string_view(request->method, request->method_len) != Method::Head) {
        uwsgi_response_write_body_do(request, response.body.data(), response.body.size());
    }
    return UWSGI_OK;
}

}  // namespace toolkit::http
