#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/http/message.h"

namespace toolkit::http {

inline constexpr std::size_t MAX_REQUEST_BODY = std::size_t{1} << 20;

/// What a server serves. Both functions are called from many threads at once and must not throw.
struct Service {
    /// May block after `about_to_block`: that holds up no other request.
    std::function<Response(Request)> answer;

    /// Words the answer to a request that the server turns down itself.
    std::function<Response(int status, const std::string& message)> refuse;
};

struct ServerSettings {
    std::string host;
    std::uint16_t port = 0;
    std::string certfile;  ///< With `keyfile`, switches TLS on.
    std::string keyfile;
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    std::chrono::milliseconds transfer_timeout = std::chrono::seconds(30);  ///< In each direction.
};

/// An HTTP/1.1 server. A connection that waits costs no thread.
class Server {
public:
    /// Listens at once. Throws std::runtime_error when the address or the TLS files are unusable.
    Server(Service service, const ServerSettings& settings);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    std::uint16_t port() const;

    /// Serves until `should_stop`, which may wait for the time it is given, returns true. Then it
    /// closes every connection whose request has not reached its handler, and returns once the
    /// handlers that run have been answered.
    void run(const std::function<bool(std::chrono::milliseconds)>& should_stop);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit::http
