#include "zelvan_monitor/selfcheck/selfcheck_runner.h"

#include <fmt/format.h>

#include <cstdlib>

#include "toolkit/checks/discovery.h"
#include "toolkit/lists.h"
#include "toolkit/os/modules.h"
#include "toolkit/text.h"
#include "toolkit/url.h"
#include "zelvan_client/functional/runner.h"
#include "zelvan_monitor/core/base_dir.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {
namespace {

using toolkit::OrderedJson;
using Runner = decltype(run_detailed);

constexpr auto MASK = "********";

/// A module that is missing, cannot be loaded or lacks its entry point counts as not installed.
Runner* load_runner() {
    try {
        return toolkit::load_function<Runner>(
            BASE_DIR.parent_path() / "zelvan_client/functional.so", "run_detailed");
    } catch (const toolkit::ModuleError&) {
        fmt::print("zelvan-client is not installed\n");
        return nullptr;
    }
}

bool is_secret_name(std::string_view name) {
    const auto lower = toolkit::to_lower(name);
    const auto words = toolkit::split(lower, '_');
    return toolkit::contains(words, "password") || toolkit::contains(words, "key");
}

/// [name, value] for each option. None if the files cannot be read, which the checks report.
OrderedJson variables() {
    try {
        auto pairs = OrderedJson::array();
        const auto options = masked(CONF.items());
        for (const auto& [name, value] : options.items())
            pairs.push_back(OrderedJson::array({name, value}));
        return pairs;
    } catch (const zelvan_client::ConfigError&) {
        return OrderedJson::array();
    }
}

}  // namespace

std::optional<OrderedJson> func_tests(bool debug) {
    static auto* const run = load_runner();
    const auto suite = toolkit::checks::discover(BASE_DIR / "selfcheck", "monitor_check*");
    if (run == nullptr) return std::nullopt;
    OrderedJson report;
    run(suite, debug, report);
    report["variables"] = variables();
    return std::make_optional(std::move(report));
}

int exit_status_of(const std::optional<OrderedJson>& report) {
    const auto is_fine = [](const OrderedJson& check) {
        return check.at("outcome") == "passed" || check.at("outcome") == "skipped";
    };
    return report && std::ranges::all_of(report->at("checks"), is_fine) ? EXIT_SUCCESS
                                                                        : EXIT_FAILURE;
}

OrderedJson masked(const OrderedJson& value) {
    if (value.is_string()) return toolkit::mask_credentials(value.get<std::string>(), MASK);
    if (value.is_array()) return toolkit::collect(value, masked);
    if (!value.is_object()) return value;
    auto copy = OrderedJson::object();
    for (const auto& [name, member] : value.items())
        copy[name] = is_secret_name(name) ? OrderedJson(MASK) : masked(member);
    return copy;
}

}  // namespace zelvan_monitor
