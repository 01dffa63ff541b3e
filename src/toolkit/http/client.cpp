#include "toolkit/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <mutex>

#include "toolkit/os/blocking.h"
#include "toolkit/raii.h"

namespace toolkit::http {
namespace {

constexpr std::size_t MAX_BODY_SIZE = std::size_t{64} << 20;

using HeaderList = Owned<curl_slist, curl_slist_free_all>;

HeaderList list_headers(const Fields& headers) {
    HeaderList list(curl_slist_append(nullptr, "Expect:"));  // Never wait for "100 Continue".
    for (const auto& [name, value] : headers) {
        if (value.find_first_of("\r\n") != std::string::npos) {
            throw TransportError("The header " + name + " holds a line end.");
        }
        curl_slist_append(list.get(), fmt::format("{}: {}", name, value).c_str());
    }
    return list;
}

std::size_t append_to_body(const char* data, std::size_t /*one*/, std::size_t size,
                           std::string* body) {
    if (body->size() + size > MAX_BODY_SIZE) return 0;
    body->append(data, size);
    return size;
}

int check_stop(const std::stop_token* stop, curl_off_t /*unused*/, curl_off_t /*unused*/,
               curl_off_t /*unused*/, curl_off_t /*unused*/) {
    return stop->stop_requested() ? 1 : 0;
}

void describe(CURL* curl, const Request& request, const HeaderList& headers) {
    curl_easy_setopt(curl, CURLOPT_URL, request.target.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (!request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
}

void read_head(CURL* curl, Response& response) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    for (curl_header* header = nullptr;
         (header = curl_easy_nextheader(curl, CURLH_HEADER, -1, header)) != nullptr;) {
        response.headers.emplace_back(header->name, header->value);
    }
}

}  // namespace

Response send(const Request& request, std::chrono::milliseconds timeout, std::stop_token stop) {
    static std::once_flag initialised;
    std::call_once(initialised, curl_global_init, CURL_GLOBAL_DEFAULT);

    Response response;
    std::array<char, CURL_ERROR_SIZE> reason{};
    const auto headers = list_headers(request.headers);
    const Owned<CURL, curl_easy_cleanup> curl(curl_easy_init());
    describe(curl.get(), request, headers);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, reason.data());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, check_stop);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);

    about_to_block();
    if (const auto code = curl_easy_perform(curl.get()); code != CURLE_OK) {
        throw TransportError(reason.front() != '\0' ? reason.data() : curl_easy_strerror(code));
    }
    read_head(curl.get(), response);
    return response;
}

}  // namespace toolkit::http
