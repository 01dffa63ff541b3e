#include "toolkit/amqp/connection.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "toolkit/os/timers.h"
#include "toolkit/raii.h"
#include "toolkit/text.h"
#include "toolkit/url.h"

namespace toolkit::amqp {
namespace {

using namespace std::chrono_literals;

constexpr amqp_channel_t CHANNEL = 1;
constexpr std::chrono::seconds HEARTBEAT = 10s;  // Silence for twice as long ends the connection.
constexpr std::chrono::seconds CALL_TIMEOUT = 10s;

amqp_bytes_t bytes(std::string_view text) {
    return {text.size(), const_cast<char*>(text.data())};
}

std::string_view text_of(amqp_bytes_t bytes) {
    return {static_cast<const char*>(bytes.bytes), bytes.len};
}

timeval to_timeval(std::chrono::microseconds duration) {
    return {duration.count() / 1'000'000, duration.count() % 1'000'000};
}

amqp_table_t table_of(std::span<amqp_table_entry_t> entries) {
    return {static_cast<int>(entries.size()), entries.data()};
}

const amqp_field_value_t* find_field(const amqp_table_t& table, std::string_view name,
                                     amqp_field_value_kind_t kind) {
    for (const auto& entry :
         std::span(table.entries, static_cast<std::size_t>(table.num_entries))) {
        if (text_of(entry.key) == name && entry.value.kind == kind) return &entry.value;
    }
    return nullptr;
}

/// The earliest time in the header "x-death", which has an entry for each queue and reason.
std::optional<std::chrono::system_clock::time_point> first_death(
    const amqp_basic_properties_t& properties) {
    if ((properties._flags & AMQP_BASIC_HEADERS_FLAG) == 0) return std::nullopt;
    const auto* header = find_field(properties.headers, "x-death", AMQP_FIELD_KIND_ARRAY);
    if (header == nullptr) return std::nullopt;
    const auto& deaths = header->value.array;
    auto earliest = static_cast<std::uint64_t>(std::time(nullptr));
    for (const auto& death :
         std::span(deaths.entries, static_cast<std::size_t>(deaths.num_entries))) {
        if (death.kind != AMQP_FIELD_KIND_TABLE) continue;
        if (const auto* time = find_field(death.value.table, "time", AMQP_FIELD_KIND_TIMESTAMP)) {
            earliest = std::min(earliest, time->value.u64);
        }
    }
    return std::chrono::system_clock::from_time_t(static_cast<std::time_t>(earliest));
}

void check(int status) {
    if (status < 0)
        throw Error(fmt::format("Broker connection failed: {}.", amqp_error_string2(status)));
}

[[noreturn]] void throw_for_method(const amqp_method_t& method) {
    std::string_view reason = "it stopped the delivery";
    if (method.id == AMQP_CONNECTION_CLOSE_METHOD) {
        reason = text_of(static_cast<amqp_connection_close_t*>(method.decoded)->reply_text);
    } else if (method.id == AMQP_CHANNEL_CLOSE_METHOD) {
        reason = text_of(static_cast<amqp_channel_close_t*>(method.decoded)->reply_text);
    }
    throw Error(fmt::format("The broker ended the connection: {}", reason));
}

void check(const amqp_rpc_reply_t& reply) {
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) return;
    if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) throw_for_method(reply.reply);
    check(reply.library_error < 0 ? reply.library_error : AMQP_STATUS_BAD_AMQP_DATA);
}

void check_last_call(amqp_connection_state_t broker) {
    check(amqp_get_rpc_reply(broker));
}

void open_channel(amqp_connection_state_t broker) {
    amqp_channel_open(broker, CHANNEL);
    check_last_call(broker);
    amqp_confirm_select(broker, CHANNEL);
    check_last_call(broker);
}

}  // namespace

/// One TCP connection. The library sends and expects heartbeats only while it waits for input,
/// so a second thread takes in whatever has arrived whenever the owner is not at it.
class Connection::Link {
public:
    explicit Link(const Url& url) : broker_(amqp_new_connection()) {
        const auto timeout = to_timeval(CALL_TIMEOUT);
        const auto port = static_cast<int>(parse_integer(url.port).value_or(AMQP_PROTOCOL_PORT));
        check(amqp_socket_open_noblock(amqp_tcp_socket_new(broker_.get()), url.host.c_str(), port,
                                       &timeout));
        check(amqp_set_rpc_timeout(broker_.get(), &timeout));
        log_in(url);
        open_channel(broker_.get());
        keeper_ = every(1s, [this] { keep_alive(); });
    }

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    ~Link() {
        keeper_ = {};
        // An orderly close makes sure that the broker has seen the last acknowledgements.
        if (!failure_) amqp_connection_close(broker_.get(), AMQP_REPLY_SUCCESS);
    }

    /// Runs `calls` with the library's connection, alone. A failure is final.
    void use(const std::function<void(amqp_connection_state_t)>& calls) {
        const std::scoped_lock lock(mutex_);
        if (failure_) throw Error(*failure_);
        try {
            calls(broker_.get());
            amqp_maybe_release_buffers(broker_.get());
        } catch (const Error& error) {
            failure_ = error.what();
            throw;
        }
    }

    std::optional<Message> receive(std::chrono::milliseconds timeout) {
        std::optional<Message> message;
        use([&](auto) {
            if (inbox_.empty()) take_in(timeout);
            if (inbox_.empty()) return;
            message = std::move(inbox_.front());
            inbox_.pop_front();
        });
        return message;
    }

    /// Within `use`: waits for the broker to confirm the message that was just published.
    void await_confirmation() {
        for (confirmed_ = false; !confirmed_;) {
            if (!take_in(CALL_TIMEOUT)) check(AMQP_STATUS_TIMEOUT);
        }
    }

private:
    void log_in(const Url& url) {
        // Without this capability, a consumer is not told that its queue was deleted.
        amqp_table_entry_t notify{bytes("consumer_cancel_notify"),
                                  {AMQP_FIELD_KIND_BOOLEAN, {.boolean = 1}}};
        amqp_table_entry_t capabilities{bytes("capabilities"),
                                        {AMQP_FIELD_KIND_TABLE, {.table = table_of({&notify, 1})}}};
        const auto properties = table_of({&capabilities, 1});
        check(amqp_login_with_properties(
            broker_.get(), url.path.c_str(), CHANNEL, AMQP_DEFAULT_FRAME_SIZE, HEARTBEAT.count(),
            &properties, AMQP_SASL_METHOD_PLAIN, url.user.c_str(), url.password.c_str()));
    }

    void keep_alive() {
        try {
            use([this](auto) {
                while (take_in(0ms)) {
                }
            });
        } catch (const Error&) {  // NOLINT(bugprone-empty-catch): the owner's next call reports it.
        }
    }

    /// Handles one thing that the broker sent; false when nothing came in time.
    bool take_in(std::chrono::milliseconds timeout) {
        amqp_frame_t frame{};
        const auto limit = to_timeval(timeout);
        const int status = amqp_simple_wait_frame_noblock(broker_.get(), &frame, &limit);
        if (status == AMQP_STATUS_TIMEOUT) return false;
        check(status);
        if (frame.frame_type != AMQP_FRAME_METHOD) check(AMQP_STATUS_UNEXPECTED_STATE);
        const auto& method = frame.payload.method;
        if (method.id == AMQP_BASIC_DELIVER_METHOD) {
            read_message(static_cast<amqp_basic_deliver_t*>(method.decoded)->delivery_tag);
        } else if (method.id == AMQP_BASIC_ACK_METHOD) {
            confirmed_ = true;
        } else {
            throw_for_method(method);
        }
        return true;
    }

    void read_message(std::uint64_t tag) {
        amqp_message_t message{};
        check(amqp_read_message(broker_.get(), CHANNEL, &message, 0));
        const OnExit destroy([&] { amqp_destroy_message(&message); });
        inbox_.push_back(
            {tag, std::string(text_of(message.body)), first_death(message.properties)});
    }

    std::mutex mutex_;
    Owned<amqp_connection_state_t_, amqp_destroy_connection> broker_;
    std::optional<std::string> failure_;
    std::deque<Message> inbox_;
    bool confirmed_ = false;
    std::jthread keeper_;
};

Connection::Connection(std::string url) : url_(std::move(url)) {
    reconnect();
}

Connection::~Connection() = default;

Connection::Link& Connection::link() const {
    if (!link_) throw Error("There is no connection to the broker.");
    return *link_;
}

void Connection::reconnect() {
    link_.reset();
    link_ = std::make_unique<Link>(Url::parse(url_));
}

void Connection::ensure_exchange(const std::string& name, bool durable) {
    link().use([&](auto broker) {
        const auto declare = [&](bool passive) {
            amqp_exchange_declare(broker, CHANNEL, bytes(name), bytes("topic"), passive, durable,
                                  /*auto_delete=*/0, /*internal=*/0, amqp_empty_table);
            return amqp_get_rpc_reply(broker);
        };
        auto reply = declare(/*passive=*/true);
        if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION &&
            reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            // The broker answers "not found" by closing the channel.
            amqp_channel_close_ok_t agreed{};
            check(amqp_send_method(broker, CHANNEL, AMQP_CHANNEL_CLOSE_OK_METHOD, &agreed));
            open_channel(broker);
            reply = declare(/*passive=*/false);
        }
        check(reply);
    });
}

void Connection::declare_queue(const std::string& name, const QueueArguments& arguments) {
    std::vector<amqp_table_entry_t> entries;
    for (const auto& [key, value] : arguments) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            entries.push_back({bytes(key), {AMQP_FIELD_KIND_UTF8, {.bytes = bytes(*text)}}});
        } else {
            entries.push_back(
                {bytes(key), {AMQP_FIELD_KIND_I32, {.i32 = std::get<std::int32_t>(value)}}});
        }
    }
    link().use([&](auto broker) {
        amqp_queue_declare(broker, CHANNEL, bytes(name), /*passive=*/0, /*durable=*/1,
                           /*exclusive=*/0, /*auto_delete=*/0, table_of(entries));
        check_last_call(broker);
    });
}

void Connection::bind(const std::string& queue, const std::string& exchange,
                      const std::string& key) {
    link().use([&](auto broker) {
        amqp_queue_bind(broker, CHANNEL, bytes(queue), bytes(exchange), bytes(key),
                        amqp_empty_table);
        check_last_call(broker);
    });
}

void Connection::consume(const std::string& queue, std::uint16_t prefetch) {
    link().use([&](auto broker) {
        amqp_basic_qos(broker, CHANNEL, /*prefetch_size=*/0, prefetch, /*global=*/0);
        check_last_call(broker);
        amqp_basic_consume(broker, CHANNEL, bytes(queue), amqp_empty_bytes, /*no_local=*/0,
                           /*no_ack=*/0, /*exclusive=*/0, amqp_empty_table);
        check_last_call(broker);
    });
}

std::optional<Message> Connection::receive(std::chrono::milliseconds timeout) {
    return link().receive(timeout);
}

void Connection::acknowledge(const Message& message) {
    link().use(
        [&](auto broker) { check(amqp_basic_ack(broker, CHANNEL, message.tag, /*multiple=*/0)); });
}

void Connection::reject(const Message& message) {
    link().use([&](auto broker) {
        check(amqp_basic_reject(broker, CHANNEL, message.tag, /*requeue=*/0));
    });
}

void Connection::publish(const std::string& queue, const std::string& body) {
    amqp_basic_properties_t properties{};
    properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG;
    properties.content_type = bytes("application/json");
    properties.delivery_mode = AMQP_DELIVERY_PERSISTENT;
    link().use([&](auto broker) {
        check(amqp_basic_publish(broker, CHANNEL, /*exchange=*/amqp_empty_bytes, bytes(queue),
                                 /*mandatory=*/1, /*immediate=*/0, &properties, bytes(body)));
        link().await_confirmation();
    });
}

}  // namespace toolkit::amqp
