#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_set>

namespace toolkit::http {

/// The deadlines of a server's connections. An overdue socket is shut down, which fails whatever
/// waits on it. That is safe from any thread, and moving a deadline costs a single store.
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
        void idle_for(Clock::duration limit) { set(true, Clock::now() + limit); }
        void busy_for(Clock::duration limit) { set(false, Clock::now() + limit); }
        void busy_without_limit() { set(false, Clock::time_point::max()); }

    private:
        friend SocketWatch;
        void set(bool idle, Clock::time_point deadline);

        SocketWatch& watch_;
        const int socket_;
        std::atomic<bool> idle_ = false;
        std::atomic<Clock::time_point> deadline_ = Clock::time_point::max();
    };

    void end_overdue();

    /// Ends the idle connections. A request that has already arrived on one is still answered.
    void end_idle();

    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<Entry*> entries_;
};

}  // namespace toolkit::http
