#pragma once

// SIGTERM and SIGINT as requests to stop that a program looks at when it suits it, so that they
// never interrupt work under way.

#include <chrono>

namespace toolkit {

/// Holds the two signals back and ignores SIGPIPE. Call it before any thread is started.
void defer_stop_signals();

/// Whether one of the two has arrived, now or earlier. Waits up to `patience` for one.
bool stop_requested(std::chrono::milliseconds patience = {});

}  // namespace toolkit
