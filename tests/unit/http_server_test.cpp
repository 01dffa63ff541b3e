#include <arpa/inet.h>

#include <future>
#include <latch>

#include "support.h"
#include "toolkit/http/client.h"
#include "toolkit/http/server.h"
#include "toolkit/os/blocking.h"
#include "toolkit/os/files.h"
#include "toolkit/os/timers.h"

namespace toolkit::http {
namespace {

using namespace std::chrono_literals;

class HttpServerTest : public testing::Test {
protected:
    void start(std::function<Response(Request)> answer, ServerSettings settings = {}) {
        settings.host = "127.0.0.1";
        server.emplace(
            Service{std::move(answer), [](int status, auto&) { return Response{status}; }},
            settings);
        running = std::jthread([this](const std::stop_token& stop) {
            server->run([&](auto patience) { return !sleep_unless_stopped(stop, patience); });
        });
    }

    int get() const {
        return send({Method::Get, "http://127.0.0.1:" + std::to_string(server->port())}, 60s)
            .status;
    }

    /// Sends bytes and returns all that comes back until the server closes the connection.
    std::string exchange(std::string_view bytes) const {
        const Descriptor peer(::socket(AF_INET, SOCK_STREAM, 0), "socket");
        const sockaddr_in address{AF_INET, htons(server->port()), {htonl(INADDR_LOOPBACK)}};
        EXPECT_EQ(
            ::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        write_all(peer.get(), bytes);
        std::string received;
        for (char byte = 0; ::read(peer.get(), &byte, 1) == 1;) received += byte;
        return received;
    }

    std::optional<Server> server;
    std::jthread running;
};

TEST_F(HttpServerTest, BlockedHandlersHoldUpNobody) {
    constexpr int CALLERS = 50;
    std::latch all_arrived(CALLERS);
    start([&](const Request&) {
        about_to_block();
        all_arrived.arrive_and_wait();
        return Response{};
    });
    std::vector<std::future<int>> callers(CALLERS);
    for (auto& caller : callers) caller = std::async(std::launch::async, [&] { return get(); });
    for (auto& caller : callers) EXPECT_EQ(caller.get(), 200);
}

TEST_F(HttpServerTest, DropsIdleAndSlowConnections) {
    start([](const Request&) { return Response{}; },
          {.idle_timeout = 10ms, .transfer_timeout = 10ms});
    for (const auto* bytes : {"", "GET / HT", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc"}) {
        EXPECT_EQ(exchange(bytes), "");
    }
}

TEST_F(HttpServerTest, SpeaksPipelinedChunkedAndHeadRequests) {
    start([](const Request& request) { return Response{.body = "<" + request.body + ">"}; });
    EXPECT_THAT(exchange("HEAD / HTTP/1.1\r\n\r\n"
                         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n"
                         "Connection: close\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n"),
                testing::MatchesRegex("HTTP/1.1 200 OK.*Content-Length: 2\r\n\r\n"
                                      "HTTP/1.1 100 Continue\r\n\r\n"
                                      "HTTP/1.1 200 OK.*Content-Length: 5\r\n\r\n<abc>"));
}

}  // namespace
}  // namespace toolkit::http
