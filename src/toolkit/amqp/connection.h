#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace toolkit::amqp {

/// The broker cannot be reached or has ended the connection. Its text holds no password.
struct Error : std::runtime_error {
    using runtime_error::runtime_error;
};

struct Message {
    std::uint64_t tag = 0;
    std::string body;

    /// When the broker dead-lettered the message for the first time, if it ever did.
    std::optional<std::chrono::system_clock::time_point> first_death;
};

using QueueArguments = std::map<std::string, std::variant<std::string, std::int32_t>>;

/// A connection to a broker, for one thread. Heartbeats are exchanged in the background, so the
/// thread may be away for any length of time. After an Error only `reconnect` is of use.
class Connection {
public:
    /// Connects to amqp://USER:PASSWORD@HOST:PORT/VHOST.
    explicit Connection(std::string url);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// Starts afresh. The broker delivers again what was not acknowledged.
    void reconnect();

    /// Makes a topic exchange only if it is missing, so that its owner's flags always hold.
    void ensure_exchange(const std::string& name, bool durable);

    /// The queue is durable and may be shared.
    void declare_queue(const std::string& name, const QueueArguments& arguments = {});

    void bind(const std::string& queue, const std::string& exchange, const std::string& key);
    void consume(const std::string& queue, std::uint16_t prefetch);

    /// The next message of the consumed queue, or nothing when none comes within `timeout`.
    std::optional<Message> receive(std::chrono::milliseconds timeout);

    void acknowledge(const Message& message);

    /// Sends the message to its queue's dead-letter exchange.
    void reject(const Message& message);

    /// Puts a persistent JSON message into a queue and waits until the broker has it.
    void publish(const std::string& queue, const std::string& body);

private:
    class Link;
    Link& link() const;

    std::string url_;
    std::unique_ptr<Link> link_;
};

}  // namespace toolkit::amqp
