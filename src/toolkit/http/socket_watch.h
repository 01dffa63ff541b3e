#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace toolkit::http {

/// The deadlines of a server's connections. An overdue socket is shut down, which fails whatever
/// waits on it. That is safe from any thread, and moving a deadline costs two stores.
class SocketWatch {
public:
    using Clock = std::chrono::steady_clock;

    /// Keeps a socket under watch. It must be destroyed before the socket is closed.
    class Entry {
    public:
        Entry(SocketWatch& watch, int socket);
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        /// Between two requests.
        void idle_for(Clock::duration limit) { set(Phase::idle, Clock::now() + limit); }
        /// While a request arrives.
        void receiving_for(Clock::duration limit) { set(Phase::receiving, Clock::now() + limit); }
        /// While an answer is sent, or the connection is being closed.
        void busy_for(Clock::duration limit) { set(Phase::busy, Clock::now() + limit); }

        /// Moves a request that has arrived on to its handler, which then runs without a limit.
        /// False when the watch has ended the connection, whose request must then not be handled.
        [[nodiscard]] bool start_handler();

    private:
        friend SocketWatch;
        enum class Phase : std::uint8_t { idle, receiving, busy, ended };

        /// An ended connection stays ended.
        void set(Phase phase, Clock::time_point deadline);

        SocketWatch& watch_;
        const int socket_;
        std::atomic<Phase> phase_ = Phase::busy;
        std::atomic<Clock::time_point> deadline_ = Clock::time_point::max();
    };

    void end_overdue();

    /// Ends every connection whose request has not reached its handler, so that only the handlers
    /// that run are waited for. A request that has already arrived on an idle one is still
    /// answered.
    void end_unanswered();

    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<Entry*> entries_;
};

}  // namespace toolkit::http
