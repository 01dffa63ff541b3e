#pragma once

#include <functional>

#include "toolkit/log/logger.h"

namespace zelvan_client {

/// The scope of a program's run. Returns the run's exit status; an error that leaves the run is
/// logged, with its traceback only if `show_tb`, and makes the status 1.
int hidden_traceback(const std::function<int()>& run, bool show_tb = false);

/// The logger of a program's entry point.
inline constexpr toolkit::log::Logger main_logger("__main__");

}  // namespace zelvan_client
