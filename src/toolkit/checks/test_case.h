#pragma once

// Checks that run inside an installed program. A check passes by returning, fails or is skipped
// through TestCase, and ends in error when any other exception leaves it.

#include <concepts>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/raii.h"

namespace toolkit::checks {

// These two are no std::exception, so that a check's own handlers let them pass.
struct Failure {
    std::string message;
};
struct Skip {
    std::string reason;
};

class TestCase {
public:
    TestCase() = default;
    TestCase(const TestCase&) = delete;
    TestCase& operator=(const TestCase&) = delete;
    virtual ~TestCase() = default;

    /// Runs after the check, whatever its outcome.
    virtual void tearDown() noexcept {}

    [[noreturn]] static void fail(std::string message) { throw Failure{std::move(message)}; }
    [[noreturn]] static void skip(std::string reason) { throw Skip{std::move(reason)}; }

    static void assert_true(bool value, std::string message) {
        if (!value) fail(std::move(message));
    }
    static void assert_false(bool value, std::string message) {
        assert_true(!value, std::move(message));
    }
};

struct Check {
    std::string name;
    std::string description;
    std::function<void()> run;
};

using Suite = std::vector<Check>;

/// Adds a check that runs `method` on an object of its own.
template <std::derived_from<TestCase> Case>
void add_check(Suite& suite, void (Case::*method)(), std::string name, std::string description) {
    suite.push_back({std::move(name), std::move(description), [method] {
                         Case test_case;
                         const OnExit clean_up([&] { test_case.tearDown(); });
                         (test_case.*method)();
                     }});
}

}  // namespace toolkit::checks

/// What each module of checks defines.
extern "C" void load_checks(toolkit::checks::Suite& suite);
