#include "zelvan_client/os_clients/gnocchi_client.h"

#include <set>

#include "toolkit/regex.h"
#include "toolkit/url.h"
#include "zelvan_client/os_clients/rest.h"

namespace zelvan_client {

using toolkit::Json;

namespace {

namespace http = toolkit::http;

constexpr auto GNOCCHI = "Gnocchi";

http::Response fetch(const GnocchiClient::Api& api, const std::string& path) {
    return api.session->send(GNOCCHI, {http::Method::Get, api.endpoint + "/v1" + path});
}

Json read_list(const http::Response& response) {
    auto list = rest::read_json(GNOCCHI, response);
    if (!list.is_array()) throw ClientException("Gnocchi's answer is not a list.");
    return list;
}

/// Only the query of the link is used, so that the token never goes to another host.
std::optional<std::string> query_of_next_page(const http::Response& response) {
    static const toolkit::Regex next(R"(<[^>?]*(\?[^>]*)>\s*;\s*rel="next")");
    const auto query = next.capture(http::find_header(response.headers, "Link").value_or(""));
    return query ? std::optional<std::string>(*query) : std::nullopt;
}

}  // namespace

Json GnocchiClient::Status::get() const {
    return rest::read_json(GNOCCHI, fetch(*this, "/status?details=false"));
}

Json GnocchiClient::Resources::list() const {
    auto resources = Json::array();
    std::set<std::string> seen;
    for (std::optional<std::string> query = ""; query;) {
        if (!seen.insert(*query).second) throw ClientException("Gnocchi's pages run in a circle.");
        const auto response = fetch(*this, "/resource/generic" + *query);
        for (auto& resource : read_list(response)) resources.push_back(std::move(resource));
        query = query_of_next_page(response);
    }
    return resources;
}

Json GnocchiClient::Metrics::get_measures(std::string_view metric_id,
                                          std::string_view start) const {
    return read_list(fetch(*this, "/metric/" + rest::id_segment(metric_id) +
                                      "/measures?start=" + toolkit::percent_encode(start)));
}

GnocchiClient get_gnocchi_client(const Config& conf, const Credentials& credentials) {
    const auto session = std::make_shared<Session>(conf, credentials);
    const GnocchiClient::Api api{session, session->endpoint("metric")};
    return {{api}, {api}, {api}};
}

}  // namespace zelvan_client
