#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace toolkit {

/// Sleeps for `duration` and returns true, or returns false as soon as a stop is requested.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration);

/// Calls `action` after every `interval` on a thread that ends with the returned object.
[[nodiscard]] std::jthread every(std::chrono::milliseconds interval, std::function<void()> action);

/// Gives a deadline to library calls that have none: unless the returned object is destroyed
/// within `limit`, `socket` is shut down, which makes every call that waits on it fail.
[[nodiscard]] std::jthread shut_down_after(std::chrono::milliseconds limit, int socket);

}  // namespace toolkit
