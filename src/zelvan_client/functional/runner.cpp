#include "zelvan_client/functional/runner.h"

#include <fmt/format.h>

namespace zelvan_client {
namespace {

namespace checks = toolkit::checks;

std::pair<std::string, std::string> outcome_of(const checks::Check& check) {
    try {
        check.run();
        return {"passed", ""};
    } catch (const checks::Failure& failure) {
        return {"failed", failure.message};
    } catch (const checks::Skip& skip) {
        return {"skipped", skip.reason};
    } catch (const std::exception& error) {
        return {"error", error.what()};
    }
}

}  // namespace

toolkit::OrderedJson DetailedTestRunner::Result::to_dict() const {
    auto list = toolkit::OrderedJson::array();
    for (const auto& [name, description, outcome, message] : entries) {
        list.push_back({{"name", name},
                        {"description", description},
                        {"outcome", outcome},
                        {"message", message}});
    }
    return {{"checks", list}};
}

DetailedTestRunner::Result DetailedTestRunner::run(const checks::Suite& suite) const {
    Result result;
    for (const auto& check : suite) {
        if (debug_) fmt::print(stderr, "{} ...\n", check.name);
        const auto [outcome, message] = outcome_of(check);
        if (debug_) fmt::print(stderr, "{} {}\n", check.name, outcome);
        result.entries.push_back({check.name, check.description, outcome, message});
    }
    return result;
}

}  // namespace zelvan_client

void run_detailed(const toolkit::checks::Suite& suite, bool debug, toolkit::OrderedJson& report) {
    report = zelvan_client::DetailedTestRunner(debug).run(suite).to_dict();
}
