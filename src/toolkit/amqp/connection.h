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
/// out; once `max_held` bytes of them wait, the background thread reads no more deliveries. A wait
/// for a confirmation or an acknowledgement still reads past that bound, since what it waits for
/// may lie behind deliveries.
struct Intake {
    std::uint16_t prefetch = 0;  ///< Deliveries that may be unacknowledged at once.
    std::size_t max_body = 0;
    std::size_t max_held = 0;
    std::string overflow_queue;  ///< Where a longer body goes; it must exist.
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
    Link& link() const;

    std::string url_;
    std::unique_ptr<Link> link_;
};

}  // namespace toolkit::amqp
