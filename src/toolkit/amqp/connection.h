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
    std::string body;      ///< Empty when the message was set aside.
    std::size_t size = 0;  ///< The body's length as the broker announced it.

    /// The body was longer than the consumer's `max_body` and was never held: it was copied, a
    /// frame at a time, into the consumer's `overflow_queue`. Acknowledging the message first
    /// waits for the broker to confirm that copy.
    bool set_aside = false;

    /// When the broker dead-lettered the message for the first time, if it ever did.
    std::optional<std::chrono::system_clock::time_point> first_death;
};

/// How much a consumer takes in. Bodies up to `max_body` are held whole until `receive` hands them
/// out; once `max_held` bytes of them wait, the background thread reads no more deliveries. So at
/// most `max_held` plus one `max_body` wait, whatever else the connection is doing.
struct Intake {
    std::uint16_t prefetch = 0;  ///< Deliveries that may be unacknowledged at once.
    std::size_t max_body = 0;
    std::size_t max_held = 0;
    std::string overflow_queue;  ///< Where a longer body goes; it must exist.
};

using QueueArguments = std::map<std::string, std::variant<std::string, std::int32_t>>;

/// A connection to a broker, for one thread. Heartbeats are exchanged in the background, so the
/// thread may be away for any length of time. After an Error only `reconnect` is of use.
///
/// It is two connections. Whatever waits for the broker's answer (declarations, bindings,
/// publications and their confirmations, the copies of set-aside bodies) goes over one that
/// receives no deliveries. On the one that consumes, every answer would come behind the
/// deliveries sent before it, all of which would have to be read, and so held, to reach it; a
/// second channel on the same socket would not change that. The consuming one therefore waits for
/// nothing once it consumes, and reads only as far as the intake allows.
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
    void consume(const std::string& queue, const Intake& intake);

    /// The next message of the consumed queue, or nothing when none comes within `timeout`.
    std::optional<Message> receive(std::chrono::milliseconds timeout);

    void acknowledge(const Message& message);

    /// Sends the message to its queue's dead-letter exchange.
    void reject(const Message& message);

    /// Puts a persistent JSON message into a queue and waits until the broker has it.
    void publish(const std::string& queue, const std::string& body);

private:
    class Link;
    Link& consumer() const;
    Link& publisher() const;

    std::string url_;
    std::unique_ptr<Link> publisher_;
    std::unique_ptr<Link> consumer_;  ///< Copies set-aside bodies through `publisher_`.
};

}  // namespace toolkit::amqp
