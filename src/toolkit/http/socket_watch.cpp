#include "toolkit/http/socket_watch.h"

#include <sys/socket.h>

namespace toolkit::http {

SocketWatch::Entry::Entry(SocketWatch& watch, int socket) : watch_(watch), socket_(socket) {
    const std::scoped_lock lock(watch_.mutex_);
    watch_.entries_.insert(this);
}

SocketWatch::Entry::~Entry() {
    const std::scoped_lock lock(watch_.mutex_);
    watch_.entries_.erase(this);
}

void SocketWatch::Entry::set(Phase phase, Clock::time_point deadline) {
    deadline_ = deadline;
    auto seen = phase_.load();
    while (seen != Phase::ended && !phase_.compare_exchange_weak(seen, phase)) {
    }
}

bool SocketWatch::Entry::start_handler() {
    deadline_ = Clock::time_point::max();
    auto seen = Phase::receiving;
    return phase_.compare_exchange_strong(seen, Phase::busy);
}

void SocketWatch::end_overdue() {
    const auto now = Clock::now();
    const std::scoped_lock lock(mutex_);
    for (const auto* entry : entries_) {
        if (entry->deadline_.load() < now) ::shutdown(entry->socket_, SHUT_RDWR);
    }
}

void SocketWatch::end_unanswered() {
    const std::scoped_lock lock(mutex_);
    for (auto* entry : entries_) {
        auto seen = entry->phase_.load();
        if (seen == Entry::Phase::idle) {
            ::shutdown(entry->socket_, SHUT_RD);
        } else if (seen == Entry::Phase::receiving &&
                   entry->phase_.compare_exchange_strong(seen, Entry::Phase::ended)) {
            ::shutdown(entry->socket_, SHUT_RDWR);
        }
    }
}

bool SocketWatch::empty() const {
    const std::scoped_lock lock(mutex_);
    return entries_.empty();
}

}  // namespace toolkit::http
