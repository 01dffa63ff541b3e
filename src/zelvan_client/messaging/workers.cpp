#include "zelvan_client/messaging/workers.h"

#include "toolkit/log/logger.h"
#include "toolkit/os/signals.h"

namespace zelvan_client {
namespace {

namespace amqp = toolkit::amqp;
using namespace std::chrono_literals;

constexpr toolkit::log::Logger logger("zelvan_client.messaging.workers");

constexpr std::size_t MAX_BODY = 1 << 20;  // Nova's notifications take a few KB.
// The bodies that wait for the handler; with the handler's, at most 9 MiB are held.
constexpr std::size_t MAX_HELD = 8 << 20;
// Enough deliveries under way for the broker never to leave small ones waiting.
constexpr std::uint16_t PREFETCH = 100;
constexpr auto STOP_CHECK_INTERVAL = 200ms;
constexpr auto RECONNECT_DELAY = 250ms;  // Short, since a restarted broker has lost the binding.
constexpr auto RETRY_DELAY = 15s;
constexpr auto RETRY_PERIOD = 24h;

amqp::QueueArguments dead_letters_to(const std::string& queue) {
    return {{"x-dead-letter-exchange", ""}, {"x-dead-letter-routing-key", queue}};
}

bool has_failed_too_long(const amqp::Message& message) {
    return message.first_death &&
           std::chrono::system_clock::now() - *message.first_death > RETRY_PERIOD;
}

// Of the body, only the notification's text is read.
toolkit::Json read_body(const amqp::Message& message, const std::string& message_key) {
    const std::vector<std::vector<std::string>> kept{{message_key}};
    auto body = toolkit::json::parse(message.body, kept);
    if (!body.is_object()) throw MalformedMessage("The message is not a JSON object.");
    return body;
}

}  // namespace

BaseQueueWorker::BaseQueueWorker(amqp::Connection& connection, ServiceConfig config,
                                 std::string queue)
    : conf(std::move(config)), connection_(connection), queue_(std::move(queue)) {}

void BaseQueueWorker::run() {
    subscribe();
    while (!toolkit::stop_requested()) {
        try {
            if (const auto message = connection_.receive(STOP_CHECK_INTERVAL)) process(*message);
        } catch (const amqp::Error& error) {
            if (toolkit::stop_requested()) {
                logger.warning("Stopped; the broker keeps what was not acknowledged. {}",
                               error.what());
                return;
            }
            logger.warning("Lost the broker and will connect again. {}", error.what());
            resubscribe();
        }
    }
}

void BaseQueueWorker::subscribe() {
    connection_.ensure_exchange(conf.exchange, conf.durable_exchange);
    declare_retry_queue();
    connection_.declare_queue(failed_queue_);
    connection_.declare_queue(queue_, dead_letters_to(retry_queue_));
    connection_.bind(queue_, conf.exchange, conf.topic + ".#");
    connection_.consume(queue_, {.prefetch = PREFETCH,
                                 .max_body = MAX_BODY,
                                 .max_held = MAX_HELD,
                                 .overflow_queue = failed_queue_});
    logger.info("Consuming from {}.", queue_);
}

void BaseQueueWorker::resubscribe() {
    for (std::string last_reason; !toolkit::stop_requested(RECONNECT_DELAY);) {
        try {
            connection_.reconnect();
            subscribe();
            return;
        } catch (const amqp::Error& error) {
            if (std::exchange(last_reason, error.what()) != error.what()) {
                logger.warning("Still without the broker. {}", error.what());
            }
        }
    }
}

void BaseQueueWorker::declare_retry_queue() {
    auto arguments = dead_letters_to(queue_);
    arguments["x-message-ttl"] = static_cast<std::int32_t>(RETRY_DELAY / 1ms);
    connection_.declare_queue(retry_queue_, arguments);
}

void BaseQueueWorker::process(const amqp::Message& message) {
    try {
        _on_message(read_body(message, conf.message_key));
    } catch (const toolkit::json::ParseError& error) {
        give_up(message, fmt::format("It is {}.", error.what()));
        return;
    } catch (const MalformedMessage& error) {
        give_up(message, error.what());
        return;
    } catch (const std::exception& error) {
        if (has_failed_too_long(message)) {
            give_up(message, error.what());
        } else {
            try_later(message, error.what());
        }
        return;
    }
    connection_.acknowledge(message);
}

// Both declare their queue anew: the broker drops a message whose queue someone has deleted. The
// connection answers a declaration without holding any of the deliveries that keep arriving.

void BaseQueueWorker::try_later(const amqp::Message& message, std::string_view reason) {
    logger.warning("A message failed and comes back in {} s. {}", RETRY_DELAY.count(), reason);
    declare_retry_queue();
    connection_.reject(message);
}

void BaseQueueWorker::give_up(const amqp::Message& message, std::string_view reason) {
    connection_.declare_queue(failed_queue_);
    connection_.publish(failed_queue_, message.body);
    logger.error("A message cannot be handled and is kept in {}. {}", failed_queue_, reason);
    connection_.acknowledge(message);
}

}  // namespace zelvan_client
