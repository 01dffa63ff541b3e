#include "toolkit/amqp/connection.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "toolkit/log/logger.h"
#include "toolkit/os/signals.h"
#include "toolkit/os/timers.h"
#include "toolkit/raii.h"
#include "toolkit/text.h"
#include "toolkit/url.h"

namespace toolkit::amqp {
namespace {

using namespace std::chrono_literals;

constexpr log::Logger logger("toolkit.amqp");

constexpr amqp_channel_t CHANNEL = 1;
constexpr amqp_channel_t TRANSACTIONS = 2;       // For `publish` only.
constexpr std::chrono::seconds HEARTBEAT = 10s;  // Silence for twice as long ends the connection.
constexpr std::chrono::seconds CALL_TIMEOUT = 10s;
constexpr std::size_t FRAME_OVERHEAD = 8;  // A frame's header and end marker.
constexpr auto STOP_CHECK_INTERVAL = 200ms;
constexpr auto LOCK_POLL_INTERVAL = 50ms;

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
    } else if (method.id == AMQP_BASIC_RETURN_METHOD) {
        reason = "it could not put a message into its queue";
    }
    throw Error(fmt::format("The broker ended the connection: {}", reason));
}

void check(const amqp_rpc_reply_t& reply) {
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) return;
    if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) throw_for_method(reply.reply);
    check(reply.library_error < 0 ? reply.library_error : AMQP_STATUS_BAD_AMQP_DATA);
}

void append_big_endian(std::string& bytes, std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        bytes += static_cast<char>(value >> shift & 0xffU);
    }
}

amqp_basic_properties_t persistent_json() {
    amqp_basic_properties_t properties{};
    properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG;
    properties.content_type = bytes("application/json");
    properties.delivery_mode = AMQP_DELIVERY_PERSISTENT;
    return properties;
}

}  // namespace

/// One TCP connection with one channel, and a second one for `publish`. The library sends and
/// expects heartbeats only while it waits for input, so a second thread takes in whatever has
/// arrived whenever the owner is not at it.
///
/// The library's own calls that wait for an answer keep every frame that comes before it, whole,
/// so none is made once the channel is open: `call` takes in what comes itself, one frame at a
/// time, as the background thread does.
class Connection::Link {
public:
    /// The bodies of deliveries over the intake's `max_body` are copied through `overflow`, which
    /// outlives this link.
    Link(const Url& url, Link* overflow) : broker_(amqp_new_connection()), overflow_(overflow) {
        const auto timeout = to_timeval(CALL_TIMEOUT);
        const auto port = static_cast<int>(parse_integer(url.port).value_or(AMQP_PROTOCOL_PORT));
        check(amqp_socket_open_noblock(amqp_tcp_socket_new(broker_.get()), url.host.c_str(), port,
                                       &timeout));
        check(amqp_set_rpc_timeout(broker_.get(), &timeout));  // For the log-in.
        log_in(url);
        open_channel();
        keeper_ = every(1s, [this] { keep_alive(); });
    }

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    /// A copy that the broker confirms while the link closes still has its delivery acknowledged,
    /// so that the message stays in one queue only.
    ~Link() {
        keeper_ = {};
        if (!copies_.empty() && !failure_) {
            try {
                use([this](auto) { settle_copies(CALL_TIMEOUT); });
            } catch (const Error&) {  // NOLINT(bugprone-empty-catch): the broker keeps the rest.
            }
        }
        if (!failure_ && !blocked_) close();  // A blocked broker would not read the close.
    }

    /// Runs `calls` with the library's connection, alone, and `meanwhile` every so often while
    /// another thread has it. A failure is final.
    void use(const std::function<void(amqp_connection_state_t)>& calls,
             const std::function<void()>& meanwhile = {}) {
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!meanwhile) {
            lock.lock();
        } else {
            while (!lock.try_lock()) {  // A timed lock would escape the thread sanitizer.
                meanwhile();
                std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
            }
        }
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
            if (inbox_.empty()) {
                take_in(timeout);
                settle_copies();
            }
            if (inbox_.empty()) return;
            message = std::move(inbox_.front());
            inbox_.pop_front();
            held_ -= message->body.size();
            if (paused_ && held_ <= intake_.max_held / 2) resume();
        });
        return message;
    }

    // The rest is for use within `use`.

    void set_intake(const std::string& queue, const Intake& intake) {
        queue_ = queue;
        intake_ = intake;
    }

    /// A consumer of the queue under a tag of its own, so that one cancelled and one made after
    /// it are told apart.
    amqp_basic_consume_t subscription() {
        consumer_tag_ = fmt::format("{}", ++subscriptions_);
        amqp_basic_consume_t subscription{};
        subscription.queue = bytes(queue_);
        subscription.consumer_tag = bytes(consumer_tag_);
        return subscription;
    }

    void acknowledge(std::uint64_t tag) {
        check(amqp_basic_ack(broker_.get(), CHANNEL, tag, /*multiple=*/0));
    }

    /// The broker keeps the message in its queue if `requeue`; otherwise it dead-letters it.
    void reject(std::uint64_t tag, bool requeue) {
        check(amqp_basic_reject(broker_.get(), CHANNEL, tag, requeue ? 1 : 0));
    }

    /// Sends a method and takes in what comes until its answer does. Returns why the broker closed
    /// the channel instead, if it did; the channel is then of no use until `reopen_channel`.
    std::optional<std::string> ask(amqp_method_number_t method, void* decoded,
                                   amqp_method_number_t answer, amqp_channel_t channel = CHANNEL) {
        check(amqp_send_method(broker_.get(), channel, method, decoded));
        awaited_ = answer;
        awaited_on_ = channel;
        refusal_.reset();
        await_answer();
        return std::exchange(refusal_, std::nullopt);
    }

    void call(amqp_method_number_t method, void* decoded, amqp_method_number_t answer,
              amqp_channel_t channel = CHANNEL) {
        if (const auto refusal = ask(method, decoded, answer, channel)) {
            throw Error(fmt::format("The broker ended the connection: {}", *refusal));
        }
    }

    /// Agrees to the broker's closing of the channel and opens it again. What it delivered is void.
    void reopen_channel() {
        amqp_channel_close_ok_t agreed{};
        check(amqp_send_method(broker_.get(), CHANNEL, AMQP_CHANNEL_CLOSE_OK_METHOD, &agreed));
        open_channel();
        inbox_.clear();
        held_ = 0;
        copies_.clear();
        published_ = 0;
        unconfirmed_.clear();
    }

    /// Counts a message that was just published; the broker confirms it under this number.
    std::uint64_t published() {
        unconfirmed_.insert(++published_);
        return published_;
    }

    bool confirmed(std::uint64_t number) const { return !unconfirmed_.contains(number); }

    /// Puts a message into `queue` in a transaction, committed only once the broker is seen to
    /// have read past the message. Under a resource alarm the broker stops reading at a message's
    /// header; a whole message would then still reach `queue` once the alarm ends, even though
    /// this process has stopped and its delivery gone back to its own queue.
    void publish(const std::string& queue, std::string_view body) {
        if (!transacting_) {
            amqp_channel_open_t open{};
            call(AMQP_CHANNEL_OPEN_METHOD, &open, AMQP_CHANNEL_OPEN_OK_METHOD, TRANSACTIONS);
            amqp_tx_select_t select{};
            call(AMQP_TX_SELECT_METHOD, &select, AMQP_TX_SELECT_OK_METHOD, TRANSACTIONS);
            transacting_ = true;
        }
        start_copy(queue, body.size(), TRANSACTIONS);
        copy_on(bytes(body), [] {});
        amqp_basic_qos_t probe{};  // Answered only once the broker reads on; it changes nothing.
        call(AMQP_BASIC_QOS_METHOD, &probe, AMQP_BASIC_QOS_OK_METHOD, TRANSACTIONS);
        amqp_tx_commit_t commit{};
        call(AMQP_TX_COMMIT_METHOD, &commit, AMQP_TX_COMMIT_OK_METHOD, TRANSACTIONS);
    }

    /// Sends a heartbeat when one is due, for as long as the link reads nothing: the library
    /// sends them only while it waits for input, and the broker drops a connection that is
    /// silent for twice `HEARTBEAT`. What the broker sends meanwhile waits in the socket. A
    /// failure shows once the link reads again, when the copy can go on.
    void beat() {
        const auto now = std::chrono::steady_clock::now();
        if (now - beaten_ < HEARTBEAT / 2) return;
        amqp_frame_t heartbeat{};
        heartbeat.frame_type = AMQP_FRAME_HEARTBEAT;
        heartbeat.channel = 0;
        static_cast<void>(amqp_send_frame(broker_.get(), &heartbeat));
        beaten_ = now;
    }

private:
    void log_in(const Url& url) {
        // Without these capabilities, a consumer is not told that its queue was deleted, nor a
        // publisher that a resource alarm keeps the broker from reading it.
        const amqp_field_value_t yes{AMQP_FIELD_KIND_BOOLEAN, {.boolean = 1}};
        std::array notify{amqp_table_entry_t{bytes("consumer_cancel_notify"), yes},
                          amqp_table_entry_t{bytes("connection.blocked"), yes}};
        amqp_table_entry_t capabilities{bytes("capabilities"),
                                        {AMQP_FIELD_KIND_TABLE, {.table = table_of(notify)}}};
        const auto properties = table_of({&capabilities, 1});
        check(amqp_login_with_properties(broker_.get(), url.path.c_str(), TRANSACTIONS,
                                         AMQP_DEFAULT_FRAME_SIZE, HEARTBEAT.count(), &properties,
                                         AMQP_SASL_METHOD_PLAIN, url.user.c_str(),
                                         url.password.c_str()));
    }

    void open_channel() {
        amqp_channel_open_t open{};
        call(AMQP_CHANNEL_OPEN_METHOD, &open, AMQP_CHANNEL_OPEN_OK_METHOD);
        amqp_confirm_select_t confirm{};
        call(AMQP_CONFIRM_SELECT_METHOD, &confirm, AMQP_CONFIRM_SELECT_OK_METHOD);
    }

    /// An orderly close makes sure that the broker has seen the last acknowledgements. What it
    /// delivers meanwhile is dropped a frame at a time; it delivers that again to someone else.
    void close() {
        try {
            amqp_connection_close_t close{};
            close.reply_code = AMQP_REPLY_SUCCESS;
            check(amqp_send_method(broker_.get(), 0, AMQP_CONNECTION_CLOSE_METHOD, &close));
            const auto deadline = std::chrono::steady_clock::now() + CALL_TIMEOUT;
            for (amqp_frame_t frame{};;) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now());
                const auto limit = to_timeval(std::max(left, std::chrono::microseconds(0)));
                check(amqp_simple_wait_frame_noblock(broker_.get(), &frame, &limit));
                if (frame.frame_type == AMQP_FRAME_METHOD &&
                    frame.payload.method.id == AMQP_CONNECTION_CLOSE_OK_METHOD)
                    return;
                amqp_maybe_release_buffers_on_channel(broker_.get(), frame.channel);
            }
        } catch (const Error&) {  // NOLINT(bugprone-empty-catch): closing the socket must do.
        }
    }

    void keep_alive() {
        try {
            use([this](auto) {
                while (take_in(0ms)) {
                }
                settle_copies();
            });
        } catch (const Error&) {  // NOLINT(bugprone-empty-catch): the owner's next call reports it.
        }
    }

    /// Acknowledges each delivery whose copy the overflow link has seen confirmed, once they all
    /// are or `patience` has passed. Heartbeats go on while the overflow link is busy.
    void settle_copies(std::chrono::milliseconds patience = 0ms) {
        if (copies_.empty()) return;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        const auto unconfirmed = [this] {
            return std::ranges::any_of(
                copies_, [this](const Copy& copy) { return !overflow_->confirmed(copy.number); });
        };
        const auto settle = [&](auto) {
            while (overflow_->take_in(0ms)) {
            }
            while (unconfirmed()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left <= 0ms || !overflow_->take_in(left)) break;
            }
            for (auto copy = copies_.begin(); copy != copies_.end();) {
                const auto [tag, number, size] = *copy;
                if (!overflow_->confirmed(number)) {
                    ++copy;
                    continue;
                }
                acknowledge(tag);
                logger.error(
                    "A message of {} bytes from {}, delivery tag {}, is over the limit of {} "
                    "bytes and is kept unread in {}.",
                    size, queue_, tag, intake_.max_body, intake_.overflow_queue);
                copy = copies_.erase(copy);
            }
        };
        overflow_->use(settle, [this] { beat(); });
    }

    /// Takes in what comes until the awaited answer does, for as long as the broker says that a
    /// resource alarm keeps it from reading, unless the process is asked to stop.
    void await_answer() {
        auto answered = std::chrono::steady_clock::now();
        bool warned = false;
        while (awaited_ != 0) {
            if (take_in(STOP_CHECK_INTERVAL)) {
                answered = std::chrono::steady_clock::now();
            } else if (!blocked_) {
                if (std::chrono::steady_clock::now() - answered > CALL_TIMEOUT)
                    check(AMQP_STATUS_TIMEOUT);
            } else if (stop_requested()) {
                throw Error(
                    "The broker has stopped reading, as it does under a resource alarm; it drops "
                    "what it had not read, and the message stays in its queue.");
            } else if (!std::exchange(warned, true)) {
                logger.warning(
                    "The broker has stopped reading, as it does under a resource alarm; the "
                    "message waits until it reads again.");
            }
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
        const bool awaiting = awaited_ != 0 && frame.channel == awaited_on_;
        if (method.id == AMQP_BASIC_DELIVER_METHOD) {
            read_message(static_cast<amqp_basic_deliver_t*>(method.decoded)->delivery_tag);
        } else if (method.id == AMQP_BASIC_ACK_METHOD) {
            confirm(*static_cast<amqp_basic_ack_t*>(method.decoded));
        } else if (awaiting && method.id == awaited_) {
            awaited_ = 0;
        } else if (method.id == AMQP_CONNECTION_BLOCKED_METHOD) {
            blocked_ = true;
        } else if (method.id == AMQP_CONNECTION_UNBLOCKED_METHOD) {
            blocked_ = false;
        } else if ((method.id == AMQP_BASIC_CANCEL_OK_METHOD ||
                    method.id == AMQP_BASIC_CONSUME_OK_METHOD) &&
                   answers_due_ > 0) {
            --answers_due_;
        } else if (awaiting && method.id == AMQP_CHANNEL_CLOSE_METHOD) {
            refusal_ = text_of(static_cast<amqp_channel_close_t*>(method.decoded)->reply_text);
            awaited_ = 0;
        } else {
            throw_for_method(method);
        }
        return true;
    }

    void confirm(const amqp_basic_ack_t& ack) {
        if (ack.multiple != 0) {
            unconfirmed_.erase(unconfirmed_.begin(), unconfirmed_.upper_bound(ack.delivery_tag));
        } else {
            unconfirmed_.erase(ack.delivery_tag);
        }
    }

    /// The library would read a body whole, so the frames are read here, one at a time.
    void read_message(std::uint64_t tag) {
        const auto header = next_frame(AMQP_FRAME_HEADER).payload.properties;
        const auto size = static_cast<std::size_t>(header.body_size);
        if (size <= intake_.max_body && size > intake_.max_held - held_) {
            hand_back(tag, size);
            return;
        }
        if (size > intake_.max_body) {
            const auto beat = [this] { this->beat(); };
            overflow_->use(
                [&](auto) {
                    overflow_->start_copy(intake_.overflow_queue, size);
                    copies_.push_back({tag, overflow_->published(), size});
                    read_body(size,
                              [&](amqp_bytes_t fragment) { overflow_->copy_on(fragment, beat); });
                },
                beat);
            return;
        }
        Message message{.tag = tag};
        message.first_death = first_death(*static_cast<amqp_basic_properties_t*>(header.decoded));
        message.body.reserve(size);
        read_body(size, [&](amqp_bytes_t fragment) { message.body += text_of(fragment); });
        held_ += size;
        inbox_.push_back(std::move(message));
    }

    /// Drops a delivery that does not fit beside those that wait, and gives it back to the
    /// broker once it will send nothing more: the consumer is cancelled first, as the broker
    /// handles methods in order. What it had sent before it saw the cancel still comes, and is
    /// kept or handed back in the same way. As `held_` is not 0, the owner has one to take, so
    /// `receive` comes to resume.
    void hand_back(std::uint64_t tag, std::size_t size) {
        if (!paused_) pause();
        read_body(size, [](amqp_bytes_t) {});
        reject(tag, /*requeue=*/true);
        logger.debug("A message of {} bytes, delivery tag {}, waits in {} until there is room.",
                     size, tag, queue_);
    }

    /// Stops the deliveries, as a current broker has no limit for a whole channel and applies a
    /// changed one for each consumer only to those made after it. The deliveries of a cancelled
    /// consumer stay on the channel, to be acknowledged or rejected as before. The answers, here
    /// and in `resume`, come behind deliveries and are not awaited; a cancel that the broker
    /// sends of its own, as when the queue is deleted, still ends the connection.
    void pause() {
        amqp_basic_cancel_t cancel{};
        cancel.consumer_tag = bytes(consumer_tag_);
        check(amqp_send_method(broker_.get(), CHANNEL, AMQP_BASIC_CANCEL_METHOD, &cancel));
        ++answers_due_;
        paused_ = true;
    }

    /// Consumes again, within the window of `consume`, which holds for each new consumer. The
    /// broker puts a handed-back delivery where it was in the queue, so it comes first again.
    void resume() {
        auto again = subscription();
        check(amqp_send_method(broker_.get(), CHANNEL, AMQP_BASIC_CONSUME_METHOD, &again));
        ++answers_due_;
        paused_ = false;
    }

    /// A frame of the content that is being delivered; it lives until the next is read.
    amqp_frame_t next_frame(std::uint8_t type) {
        amqp_frame_t frame{};
        const auto limit = to_timeval(CALL_TIMEOUT);
        check(amqp_simple_wait_frame_noblock(broker_.get(), &frame, &limit));
        if (frame.frame_type == AMQP_FRAME_METHOD) throw_for_method(frame.payload.method);
        if (frame.frame_type != type || frame.channel != CHANNEL)
            check(AMQP_STATUS_UNEXPECTED_STATE);
        return frame;
    }

    template <class Take>
    void read_body(std::size_t size, const Take& take) {
        for (std::size_t read = 0; read < size;) {
            const auto fragment = next_frame(AMQP_FRAME_BODY).payload.body_fragment;
            read += fragment.len;
            if (read > size) check(AMQP_STATUS_BAD_AMQP_DATA);
            take(fragment);
            amqp_maybe_release_buffers_on_channel(broker_.get(), CHANNEL);
        }
    }

    /// Publishes into `queue` a message whose body follows through `copy_on`.
    void start_copy(const std::string& queue, std::size_t size, amqp_channel_t channel = CHANNEL) {
        amqp_basic_publish_t publish{};
        publish.routing_key = bytes(queue);
        publish.mandatory = 1;
        check(amqp_send_method(broker_.get(), channel, AMQP_BASIC_PUBLISH_METHOD, &publish));
        auto properties = persistent_json();
        amqp_frame_t header{};
        header.frame_type = AMQP_FRAME_HEADER;
        header.channel = channel;
        header.payload.properties.class_id = AMQP_BASIC_CLASS;
        header.payload.properties.body_size = size;
        header.payload.properties.decoded = &properties;
        check(amqp_send_frame(broker_.get(), &header));
        copying_into_ = queue;
        copying_on_ = channel;
    }

    /// The fragment came from another connection, whose frames may be larger. The frames are
    /// sent here, since the library would wait for as long as the broker reads nothing; that
    /// connection, which reads nothing meanwhile, keeps its heartbeats through `meanwhile`.
    void copy_on(amqp_bytes_t fragment, const std::function<void()>& meanwhile) {
        const auto most =
            static_cast<std::size_t>(amqp_get_frame_max(broker_.get())) - FRAME_OVERHEAD;
        const auto* start = static_cast<const char*>(fragment.bytes);
        for (std::size_t sent = 0; sent < fragment.len; sent += most) {
            const auto length = std::min(most, fragment.len - sent);
            frame_.assign(1, static_cast<char>(AMQP_FRAME_BODY));
            append_big_endian(frame_, copying_on_, 2);
            append_big_endian(frame_, length, 4);
            frame_.append(start + sent, length);
            frame_ += static_cast<char>(AMQP_FRAME_END);
            send_waiting(frame_, meanwhile);
        }
    }

    /// Writes all of `data` however long the broker takes to read it, unless the process is
    /// asked to stop meanwhile. Runs `meanwhile` every so often as it waits.
    void send_waiting(std::string_view data, const std::function<void()>& meanwhile) {
        const int socket = amqp_get_sockfd(broker_.get());
        auto progressed = std::chrono::steady_clock::now();
        bool warned = false;
        while (!data.empty()) {
            const auto sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data.remove_prefix(static_cast<std::size_t>(sent));
                progressed = std::chrono::steady_clock::now();
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                check(AMQP_STATUS_SOCKET_ERROR);
            }
            pollfd writable{.fd = socket, .events = POLLOUT, .revents = 0};
            if (::poll(&writable, 1, STOP_CHECK_INTERVAL / 1ms) != 0) continue;
            meanwhile();
            if (stop_requested()) {
                throw Error(fmt::format(
                    "The broker has stopped reading the copy of a message into {}, as it does "
                    "under a resource alarm; the message stays in its queue.",
                    copying_into_));
            }
            if (!warned && std::chrono::steady_clock::now() - progressed > CALL_TIMEOUT) {
                warned = true;
                logger.warning(
                    "The broker has read nothing of the copy of a message into {} for {} s, as "
                    "under a resource alarm; the copy waits until it reads again.",
                    copying_into_, CALL_TIMEOUT.count());
            }
        }
    }

    std::mutex mutex_;
    Owned<amqp_connection_state_t_, amqp_destroy_connection> broker_;
    Link* const overflow_;
    std::optional<std::string> failure_;
    std::string queue_;  ///< The one consumed.
    Intake intake_{.max_body = std::numeric_limits<std::size_t>::max(),
                   .max_held = std::numeric_limits<std::size_t>::max()};
    std::deque<Message> inbox_;
    std::size_t held_ = 0;             ///< The bytes of the bodies in `inbox_`.
    std::string consumer_tag_;         ///< Of the latest consumer.
    std::uint64_t subscriptions_ = 0;  ///< The consumers made, for their tags.
    bool paused_ = false;              ///< Its consumer is cancelled, until there is room.
    int answers_due_ = 0;              ///< To cancels and consumes, not yet come.

    /// A delivery that was set aside and waits for its copy to be confirmed.
    struct Copy {
        std::uint64_t tag;
        std::uint64_t number;  ///< Under which the overflow link confirms it.
        std::size_t size;
    };
    std::vector<Copy> copies_;
    std::string copying_into_;     ///< The queue of the copy under way, on the overflow link.
    std::string frame_;            ///< Of the copy under way.
    std::uint64_t published_ = 0;  ///< On this channel.
    std::set<std::uint64_t> unconfirmed_;
    amqp_method_number_t awaited_ = 0;  ///< The answer that `ask` waits for, if any.
    std::optional<std::string> refusal_;
    std::jthread keeper_;

    amqp_channel_t copying_on_ = CHANNEL;  ///< The channel of the copy under way.
    amqp_channel_t awaited_on_ = CHANNEL;  ///< The channel of the answer that `ask` waits for.
    bool transacting_ = false;             ///< `TRANSACTIONS` is open.
    bool blocked_ = false;  ///< The broker has said that a resource alarm keeps it from reading.
    std::chrono::steady_clock::time_point beaten_;  ///< When `beat` last sent a heartbeat.
};

Connection::Connection(std::string url) : url_(std::move(url)) {
    reconnect();
}

Connection::~Connection() = default;

Connection::Link& Connection::consumer() const {
    if (!consumer_) throw Error("There is no connection to the broker.");
    return *consumer_;
}

Connection::Link& Connection::publisher() const {
    if (!publisher_) throw Error("There is no connection to the broker.");
    return *publisher_;
}

void Connection::reconnect() {
    consumer_.reset();
    publisher_.reset();
    const auto url = Url::parse(url_);
    publisher_ = std::make_unique<Link>(url, nullptr);
    consumer_ = std::make_unique<Link>(url, publisher_.get());
}

void Connection::ensure_exchange(const std::string& name, bool durable) {
    publisher().use([&](auto) {
        amqp_exchange_declare_t declare{};
        declare.exchange = bytes(name);
        declare.type = bytes("topic");
        declare.passive = 1;
        declare.durable = durable ? 1 : 0;
        // The broker answers "not found" by closing the channel.
        if (publisher().ask(AMQP_EXCHANGE_DECLARE_METHOD, &declare,
                            AMQP_EXCHANGE_DECLARE_OK_METHOD)) {
            publisher().reopen_channel();
            declare.passive = 0;
            publisher().call(AMQP_EXCHANGE_DECLARE_METHOD, &declare,
                             AMQP_EXCHANGE_DECLARE_OK_METHOD);
        }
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
    publisher().use([&](auto) {
        amqp_queue_declare_t declare{};
        declare.queue = bytes(name);
        declare.durable = 1;
        declare.arguments = table_of(entries);
        publisher().call(AMQP_QUEUE_DECLARE_METHOD, &declare, AMQP_QUEUE_DECLARE_OK_METHOD);
    });
}

void Connection::bind(const std::string& queue, const std::string& exchange,
                      const std::string& key) {
    publisher().use([&](auto) {
        amqp_queue_bind_t binding{};
        binding.queue = bytes(queue);
        binding.exchange = bytes(exchange);
        binding.routing_key = bytes(key);
        publisher().call(AMQP_QUEUE_BIND_METHOD, &binding, AMQP_QUEUE_BIND_OK_METHOD);
    });
}

void Connection::consume(const std::string& queue, const Intake& intake) {
    consumer().use([&](auto) {
        consumer().set_intake(queue, intake);
        // For each consumer made from now on, also those that make up for a pause. The broker has
        // no bound by bytes; `hand_back` keeps that.
        amqp_basic_qos_t quality{};
        quality.prefetch_count = intake.prefetch;
        consumer().call(AMQP_BASIC_QOS_METHOD, &quality, AMQP_BASIC_QOS_OK_METHOD);
        auto subscription = consumer().subscription();
        consumer().call(AMQP_BASIC_CONSUME_METHOD, &subscription, AMQP_BASIC_CONSUME_OK_METHOD);
    });
}

std::optional<Message> Connection::receive(std::chrono::milliseconds timeout) {
    return consumer().receive(timeout);
}

void Connection::acknowledge(const Message& message) {
    consumer().use([&](auto) { consumer().acknowledge(message.tag); });
}

void Connection::reject(const Message& message) {
    consumer().use([&](auto) { consumer().reject(message.tag, /*requeue=*/false); });
}

void Connection::publish(const std::string& queue, const std::string& body) {
    publisher().use([&](auto) { publisher().publish(queue, body); });
}

}  // namespace toolkit::amqp
