#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/amqp/connection.h"
#include "zelvan_client/messaging/event.h"

namespace zelvan_client {

/// Where a service publishes its notifications, and in which form.
struct ServiceConfig {
    std::string vhost;
    std::string exchange;
    std::string topic;
    std::string event_prefix;              ///< Events whose type starts otherwise are ignored.
    std::vector<std::string> skip_events;  ///< So are these types.
    std::function<Event(toolkit::Json)> parser;
    std::string message_key;  ///< The member of a body that holds the notification as JSON text.
    /// What is kept of a notification, each as the names of the members that lead to it: those that
    /// `parser` and the handlers read. The rest is dropped as it is read, however large it is.
    std::vector<std::vector<std::string>> notification_members;
    bool durable_exchange = false;  ///< How to make the exchange, should it be missing.
};

/// Consumes notifications, one at a time, so that none is lost. Any number of processes may share
/// a queue, and a message can be delivered more than once.
///
/// A message is acknowledged when `_on_message` returns. If that throws, the message waits in
/// QUEUE.retry and comes back. After a day of that, or at once if it is malformed, it is moved to
/// QUEUE.failed for the operator. A body over 1 MiB is never held whole: it goes to QUEUE.failed
/// as it is read, whatever the handler is doing, and only an ERROR with its size and delivery tag
/// is logged. At most 9 MiB of bodies are held at once: the handler's and up to 8 MiB that wait for
/// it; a delivery that does not fit is given back to the broker, which sends it again later.
class BaseQueueWorker {
public:
    BaseQueueWorker(toolkit::amqp::Connection& connection, ServiceConfig config, std::string queue);
    BaseQueueWorker(const BaseQueueWorker&) = delete;
    BaseQueueWorker& operator=(const BaseQueueWorker&) = delete;
    virtual ~BaseQueueWorker() = default;

    /// Consumes until SIGTERM or SIGINT, which the program must have deferred. A failure to
    /// subscribe at first is thrown; a connection that is lost later is made again.
    void run();

protected:
    /// `body` is an object with nothing but its member `message_key`, if it has one.
    /// MalformedMessage and a JSON ParseError mark the message as malformed.
    virtual void _on_message(const toolkit::Json& body) = 0;

    const ServiceConfig conf;

private:
    void subscribe();
    void resubscribe();
    void declare_retry_queue();
    void process(const toolkit::amqp::Message& message);
    void try_later(const toolkit::amqp::Message& message, std::string_view reason);
    void give_up(const toolkit::amqp::Message& message, std::string_view reason);

    toolkit::amqp::Connection& connection_;
    const std::string queue_;
    const std::string retry_queue_ = queue_ + ".retry";
    const std::string failed_queue_ = queue_ + ".failed";
};

}  // namespace zelvan_client
