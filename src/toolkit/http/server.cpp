#include "toolkit/http/server.h"

#include <fmt/chrono.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "toolkit/http/growing_pool.h"
#include "toolkit/http/socket_watch.h"
#include "toolkit/log/logger.h"
#include "toolkit/text.h"

namespace toolkit::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using asio::ip::tcp;
using boost::system::error_code;

using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Parser = beast::http::request_parser<beast::http::string_body>;
template <class T = void>
using Task = asio::awaitable<T, Executor>;
constexpr asio::use_awaitable_t<Executor> awaited;

constexpr log::Logger logger("toolkit.http.server");

constexpr int MAX_BLOCKED_REQUESTS = 1000;
constexpr std::uint32_t MAX_HEADER_SIZE = 32 * 1024;
constexpr std::size_t READ_SIZE = 4096;
constexpr std::size_t MAX_UNPARSED = std::size_t{2} * MAX_HEADER_SIZE;
constexpr auto TICK = 250ms;
constexpr auto LINGER_TIME = 2s;
constexpr auto ACCEPT_RETRY_DELAY = 100ms;
constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

/// What all connections of a server share.
struct Shared {
    Service service;
    ServerSettings settings;
    SocketWatch watch;
    std::atomic<bool> stopping = false;
    GrowingPool* pool = nullptr;
};

Request to_request(Parser::value_type message) {
    Request request{.method = message.method_string(),
                    .target = message.target(),
                    .body = std::move(message.body())};
    for (const auto& field : message)
        request.headers.emplace_back(field.name_string(), field.value());
    return request;
}

std::string_view current_date() {
    thread_local std::time_t formatted_at = 0;
    thread_local std::string text;
    if (const auto now = std::time(nullptr); std::exchange(formatted_at, now) != now) {
        text = fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", fmt::gmtime(now));
    }
    return text;
}

std::string head_of(const Response& response, bool keep_alive) {
    auto head = fmt::format("HTTP/1.1 {} {}\r\nDate: {}\r\nConnection: {}\r\n", response.status,
                            reason_phrase(response.status), current_date(),
                            keep_alive ? "keep-alive" : "close");
    if (response.status != 204) head += fmt::format("Content-Length: {}\r\n", response.body.size());
    for (const auto& [name, value] : response.headers) {
        head.append(name).append(": ").append(value).append("\r\n");
    }
    return head += "\r\n";
}

/// The requests of one connection, one after the other. A failure of the stream is thrown.
template <class Stream>
class Conversation {
public:
    Conversation(Shared& shared, Stream& stream, SocketWatch::Entry& deadline)
        : shared_(shared), stream_(stream), deadline_(deadline) {}

    Task<> run() {
        for (bool keep_alive = true; keep_alive;) {
            Parser parser;
            const auto error = co_await receive(parser);
            if (error) co_return co_await turn_down(error);

            // A stop has ended the connection, so no caller could read the answer.
            if (!deadline_.start_handler()) co_return;
            keep_alive = parser.keep_alive();
            const bool head_only = parser.get().method() == beast::http::verb::head;
            const auto response = answer(to_request(parser.release()));
            keep_alive = keep_alive && !shared_.stopping;
            co_await send(head_of(response, keep_alive),
                          head_only ? "" : std::string_view(response.body));
        }
    }

private:
    /// Returns the parser's complaint, if it has one.
    Task<error_code> receive(Parser& parser) {
        parser.header_limit(MAX_HEADER_SIZE);
        parser.body_limit(MAX_REQUEST_BODY);
        if (buffer_.size() == 0) {
            deadline_.idle_for(shared_.settings.idle_timeout);
            buffer_.commit(co_await read_some());
        }
        deadline_.receiving_for(shared_.settings.transfer_timeout);
        while (!parser.is_done()) {
            const bool had_header = parser.is_header_done();
            error_code error = beast::http::error::need_more;
            if (buffer_.size() > 0) buffer_.consume(parser.put(buffer_.data(), error));
            if (error == beast::http::error::need_more && buffer_.size() < MAX_UNPARSED) {
                buffer_.commit(co_await read_some());
            } else if (error) {
                co_return error;
            } else if (!had_header && !parser.is_done() && expects_continue(parser)) {
                co_await send(CONTINUE, "");
                deadline_.receiving_for(shared_.settings.transfer_timeout);
            }
        }
        co_return error_code{};
    }

    static bool expects_continue(const Parser& parser) {
        return equals_ignoring_case(parser.get()[beast::http::field::expect], "100-continue");
    }

    Response answer(Request request) {
        Response response;
        if (shared_.pool->run([&] { response = shared_.service.answer(std::move(request)); })) {
            return response;
        }
        return shared_.service.refuse(503, "Too many requests are under way.");
    }

    Response refusal(error_code error) const {
        const auto& refuse = shared_.service.refuse;
        using enum beast::http::error;
        if (error == body_limit) return refuse(413, "The request body is too large.");
        if (error == header_limit) return refuse(431, "The request header is too large.");
        return refuse(400, "The request is not valid HTTP: " + error.message() + ".");
    }

    Task<> turn_down(error_code error) {
        const auto response = refusal(error);
        co_await send(head_of(response, false), response.body);
        // Closing with input unread would reset the connection and could wipe the answer out.
        stream_.lowest_layer().shutdown(tcp::socket::shutdown_send);
        deadline_.busy_for(LINGER_TIME);
        while (true) co_await read_some();
    }

    Task<std::size_t> read_some() {
        return stream_.async_read_some(buffer_.prepare(READ_SIZE), awaited);
    }

    Task<std::size_t> send(std::string_view head, std::string_view body) {
        deadline_.busy_for(shared_.settings.transfer_timeout);
        return asio::async_write(stream_, std::array{asio::buffer(head), asio::buffer(body)},
                                 awaited);
    }

    Shared& shared_;
    Stream& stream_;
    SocketWatch::Entry& deadline_;
    beast::flat_buffer buffer_;
};

Task<> serve_plain(Shared& shared, Socket socket) {
    SocketWatch::Entry deadline(shared.watch, socket.native_handle());
    Conversation conversation(shared, socket, deadline);
    co_await conversation.run();
}

Task<> serve_tls(Shared& shared, Socket socket, asio::ssl::context& tls) {
    asio::ssl::stream<Socket&> stream(socket, tls);
    SocketWatch::Entry deadline(shared.watch, socket.native_handle());
    deadline.idle_for(shared.settings.transfer_timeout);
    co_await stream.async_handshake(asio::ssl::stream_base::server, awaited);
    Conversation conversation(shared, stream, deadline);
    co_await conversation.run();
    deadline.idle_for(LINGER_TIME);
    co_await stream.async_shutdown(awaited);
}

std::optional<asio::ssl::context> tls_context(const ServerSettings& settings) {
    if (settings.certfile.empty()) return std::nullopt;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    tls.use_certificate_chain_file(settings.certfile);
    tls.use_private_key_file(settings.keyfile, asio::ssl::context::pem);
    return tls;
}

tcp::endpoint resolve(asio::io_context& io, const ServerSettings& settings) {
    const auto port = std::to_string(settings.port);
    return *tcp::resolver(io).resolve(settings.host, port, tcp::resolver::passive).begin();
}

}  // namespace

/// Every thread of the pool runs the one event loop and calls handlers straight from it, so a
/// request is never handed from one thread to another.
class Server::Impl {
public:
    Impl(Service service, const ServerSettings& settings)
        : shared_{std::move(service), settings},
          tls_(tls_context(settings)),
          acceptor_(io_, resolve(io_, settings)) {
        acceptor_.set_option(tcp::no_delay(true));  // Accepted sockets inherit it.
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    void run(const std::function<bool(std::chrono::milliseconds)>& should_stop) {
        const auto keep_running = asio::make_work_guard(io_);
        GrowingPool pool(MAX_BLOCKED_REQUESTS, [this] { io_.run_one_for(TICK); });
        shared_.pool = &pool;
        asio::co_spawn(io_.get_executor(), accept(), asio::detached);
        while (!should_stop(TICK)) {
            shared_.watch.end_overdue();
            pool.shrink();
        }
        drain();
        io_.stop();
    }

private:
    Task<> accept() {
        asio::steady_timer pause(io_);
        while (!shared_.stopping) {
            error_code error;
            Socket socket = co_await acceptor_.async_accept(asio::redirect_error(awaited, error));
            if (!error) {
                auto serve = tls_ ? serve_tls(shared_, std::move(socket), *tls_)
                                  : serve_plain(shared_, std::move(socket));
                asio::co_spawn(io_.get_executor(), std::move(serve), asio::detached);
            } else if (!shared_.stopping) {
                // Most likely out of descriptors, which passes as connections end.
                logger.warning("Cannot accept a connection: {}.", error.message());
                pause.expires_after(ACCEPT_RETRY_DELAY);
                co_await pause.async_wait(awaited);
            }
        }
    }

    void drain() {
        shared_.stopping = true;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        do {
            shared_.watch.end_unanswered();
            shared_.watch.end_overdue();
            std::this_thread::sleep_for(10ms);
        } while (!shared_.watch.empty());
    }

    Shared shared_;
    std::optional<asio::ssl::context> tls_;
    asio::io_context io_;
    asio::basic_socket_acceptor<tcp, Executor> acceptor_;
};

Server::Server(Service service, const ServerSettings& settings) try
    : impl_(std::make_unique<Impl>(std::move(service), settings)) {
} catch (const boost::system::system_error& error) {
    throw std::runtime_error(std::string(trim(partition(error.what(), '[').first)));
}

Server::~Server() = default;

std::uint16_t Server::port() const {
    return impl_->port();
}

void Server::run(const std::function<bool(std::chrono::milliseconds)>& should_stop) {
    impl_->run(should_stop);
}

}  // namespace toolkit::http
