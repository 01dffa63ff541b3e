#include "toolkit/os/signals.h"

#include <atomic>
#include <csignal>
#include <tuple>

namespace toolkit {
namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void defer_stop_signals() {
    const auto signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::ignore = std::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested(std::chrono::milliseconds patience) {
    static std::atomic<bool> requested = false;
    const auto signals = stop_signals();
    const timespec timeout{.tv_sec = patience.count() / 1000,
                           .tv_nsec = patience.count() % 1000 * 1'000'000};
    if (!requested && sigtimedwait(&signals, nullptr, &timeout) > 0) requested = true;
    return requested;
}

}  // namespace toolkit
