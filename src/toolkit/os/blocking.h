#pragma once

// Lets code that waits for others tell a thread pool so, without either knowing the other.

#include <functional>

namespace toolkit {

/// Call it before anything that waits for another machine, process or thread.
void about_to_block();

/// Runs `work`, and calls `on_block` the first time that `work` is about to block.
void notice_blocking(const std::function<void()>& work, const std::function<void()>& on_block);

}  // namespace toolkit
