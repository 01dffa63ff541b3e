#pragma once

// The runner of self-checks. It is a module of its own, functional.so, that is loaded at run time.

#include "toolkit/checks/test_case.h"
#include "toolkit/json/json.h"

namespace zelvan_client {

class DetailedTestRunner {
public:
    struct Entry {
        std::string name;
        std::string description;
        std::string outcome;  ///< passed, failed, skipped or error.
        std::string message;
    };

    struct Result {
        /// {"checks": [{"name", "description", "outcome", "message"}, ...]}
        toolkit::OrderedJson to_dict() const;

        std::vector<Entry> entries;
    };

    /// With `debug`, each check's name and outcome go to standard error as it runs.
    explicit DetailedTestRunner(bool debug) : debug_(debug) {}

    Result run(const toolkit::checks::Suite& suite) const;

private:
    bool debug_;
};

}  // namespace zelvan_client

/// The module's entry point: runs `suite` with a DetailedTestRunner and sets `report`.
extern "C" void run_detailed(const toolkit::checks::Suite& suite, bool debug,
                             toolkit::OrderedJson& report);
