#pragma once

#include <optional>

#include "toolkit/json/json.h"

namespace zelvan_monitor {

/// Runs the checks of every module monitor_check_*.so in the package's selfcheck directory. The
/// report has them under "checks", and the masked configuration under "variables". There is no
/// report when the library's runner is not installed.
std::optional<toolkit::OrderedJson> func_tests(bool debug = false);

/// 0 when there is a report and none of its checks failed or ended in error, and else 1.
int exit_status_of(const std::optional<toolkit::OrderedJson>& report);

/// A copy without secrets: values whose names hold the word "password" or "key" are masked at
/// every depth, and so are the credentials in URLs.
toolkit::OrderedJson masked(const toolkit::OrderedJson& value);

}  // namespace zelvan_monitor
