#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace toolkit {

/// Runs a program found on PATH, without a shell and with its output discarded, and tells whether
/// it exited with status 0. Throws when it cannot be started or has to be killed at the time-out.
bool run_succeeds(std::vector<std::string> command, std::chrono::seconds timeout);

}  // namespace toolkit
