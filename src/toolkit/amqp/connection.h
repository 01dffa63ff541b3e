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

/// How much a consumer takes in, so that the background thread never has to stop reading, which
/// the broker would answer by dropping the connection. The broker sends at most `prefetch`
/// deliveries that are not yet acknowledged or rejected. A body up to `max_body` is held whole, by
/// the connection and then by its owner, and those that wait for the owner take at most `max_held`
/// bytes, the one being read among them: a delivery whose body would not fit is read a frame at a
/// time, dropped and handed back to the broker, which keeps it in its queue. Before that the
/// consumer is cancelled, so that the broker sends nothing more, that one included, and what it
/// had sent still comes; a new consumer is made once what waits has fallen to half of `max_held`,
/// and the broker sends the handed-back delivery first again. Such a delivery never reaches
/// `receive`, so it is handled only when it comes again and fits. No limit is ever set for the
/// whole channel, which a current broker refuses.
///
/// A longer body is never held: it is copied, a frame at a time, into `overflow_queue`, and its
/// delivery is acknowledged, with an ERROR in the log, once the broker confirms the copy, whatever
/// the owner is doing; on closing, the connection waits up to 10 s for the confirmations still to
/// come. Such a delivery never reaches `receive`.
struct Intake {
    std::uint16_t prefetch = 0;
    std::size_t max_body = 0;
    std::size_t max_held = 0;    ///< At least `max_body`.
    std::string overflow_queue;  ///< It must exist.
};

using QueueArguments = std::map<std::string, std::variant<std::string, std::int32_t>>;

/// A connection to a broker, for one thread. Heartbeats are exchanged in the background, so the
/// thread may be away for any length of time, and they go on while a copy into the overflow queue
/// waits for the broker. After an Error only `reconnect` is of use.
///
/// It is two connections. Whatever waits for the broker's answer (declarations, bindings,
/// publications and what confirms them, the copies of set-aside bodies) goes over one that
/// receives no deliveries. On the one that consumes, every answer would come behind the
/// deliveries sent before it, all of which would have to be read, and so held, to reach it; a
/// second channel on the same socket would not change that. The consuming one therefore waits for
/// nothing once it consumes, and reads whatever comes.
///
/// Under a resource alarm the broker stops reading from a connection as soon as it publishes, and
/// says so. What waits on the publishing connection (a copy into the overflow queue, `publish`, and
/// any call behind them) then waits until the broker reads again, with both connections kept, or
/// until the process is asked to stop (toolkit/os/signals.h). It then fails with an Error that says
/// why, and the broker drops what it had not read once the connection has gone, so the message
/// stays in its own queue only. While a copy waits, the consuming connection reads nothing but
/// sends its heartbeats; a broker with a send time-out drops it all the same once the rest of the
/// body no longer fits in the sockets.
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

    /// Only one queue, once per connection.
    void consume(const std::string& queue, const Intake& intake);

    /// The next message of the consumed queue, or nothing when none comes within `timeout`.
    std::optional<Message> receive(std::chrono::milliseconds timeout);

    void acknowledge(const Message& message);

    /// Sends the message to its queue's dead-letter exchange.
    void reject(const Message& message);

    /// Puts a persistent JSON message into a queue and waits until the broker has it. It is
    /// committed only once the broker has read it whole, so one that a stop interrupts under a
    /// resource alarm never reaches the queue.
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
