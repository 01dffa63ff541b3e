// Sends the input over a socket to the real server, routes and database. The caller is a member,
// Zabbix is switched off and there is no Nova, so no request needs a peer and none may get a 5xx.

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <thread>

#include "fuzz.h"
#include "toolkit/os/files.h"
#include "toolkit/os/timers.h"
#include "zelvan_monitor/api/monitor_api/api_app_factory.h"
#include "zelvan_monitor/db/migration.h"

namespace {

using namespace zelvan_client;

Handler admit_everyone(Handler app, const Config& /*conf*/) {
    return [app](Request& request) {
        request.identity = std::make_shared<Identity>();
        auto response = app(request);
        if (response.status >= 500) std::abort();
        return response;
    };
}

std::uint16_t start_server() {
    zelvan_monitor::migration::db_migrate();
    zelvan_monitor::AppConfig settings;
    settings.WSGI_MIDDLEWARES = {admit_everyone};
    static const auto* const app = zelvan_monitor::create_app(settings).release();
    static auto* const server = new toolkit::http::Server(app->service(), {.host = "127.0.0.1"});
    std::thread([] {
        server->run([](auto patience) { return !toolkit::sleep_unless_stopped({}, patience); });
    }).detach();
    return server->port();
}

/// Connects, also when the fuzzer's alarm interrupts the wait for the server.
void connect_to(int socket, const sockaddr_in& address) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
    require(errno == EINTR, "the server is still there");
    pollfd connecting{.fd = socket, .events = POLLOUT};
    while (::poll(&connecting, 1, -1) < 0) require(errno == EINTR, "the wait can be had");
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
    require(error == 0, "the server is still there");
}

}  // namespace

void fuzz(std::string_view input) {
    static const sockaddr_in address{AF_INET, htons(start_server()), {htonl(INADDR_LOOPBACK)}};
    const toolkit::Descriptor peer(::socket(AF_INET, SOCK_STREAM, 0), "socket");
    connect_to(peer.get(), address);
    ::send(peer.get(), input.data(), input.size(), MSG_NOSIGNAL);
    ::shutdown(peer.get(), SHUT_WR);
    std::array<char, 4096> answer{};
    for (;;) {
        const auto got = ::read(peer.get(), answer.data(), answer.size());
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
}
