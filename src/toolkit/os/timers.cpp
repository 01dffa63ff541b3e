#include "toolkit/os/timers.h"

#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "toolkit/os/files.h"

namespace toolkit {

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    std::condition_variable_any().wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

std::jthread every(std::chrono::milliseconds interval, std::function<void()> action) {
    return std::jthread([interval, action = std::move(action)](const std::stop_token& stop) {
        while (sleep_unless_stopped(stop, interval)) action();
    });
}

std::jthread shut_down_after(std::chrono::milliseconds limit, int socket) {
    if (socket < 0) return {};
    // The library may close its descriptor at any time, and the number would then be reused.
    auto own = std::make_shared<Descriptor>(::dup(socket), "dup");
    return every(limit, [own] { ::shutdown(own->get(), SHUT_RDWR); });
}

}  // namespace toolkit
