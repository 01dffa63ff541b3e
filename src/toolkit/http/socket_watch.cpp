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

void SocketWatch::Entry::set(bool idle, Clock::time_point deadline) {
    idle_ = idle;
    deadline_ = deadline;
}

void SocketWatch::end_overdue() {
    const auto now = Clock::now();
    const std::scoped_lock lock(mutex_);
    for (const auto* entry : entries_) {
        if (entry->deadline_.load() < now) ::shutdown(entry->socket_, SHUT_RDWR);
    }
}

void SocketWatch::end_idle() {
    const std::scoped_lock lock(mutex_);
    for (const auto* entry : entries_) {
        if (entry->idle_) ::shutdown(entry->socket_, SHUT_RD);
    }
}

bool SocketWatch::empty() const {
    const std::scoped_lock lock(mutex_);
    return entries_.empty();
}

}  // namespace toolkit::http
