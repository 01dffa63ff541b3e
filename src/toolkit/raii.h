#pragma once

#include <memory>
#include <utility>

namespace toolkit {

template <auto release>
struct Releaser {
    void operator()(auto* pointer) const { release(pointer); }
};

/// Owns an object of a C library: `Owned<CURL, curl_easy_cleanup>`.
template <class T, auto release>
using Owned = std::unique_ptr<T, Releaser<release>>;

/// Runs an action, which must not throw, when the scope ends in any way.
template <class Action>
class [[nodiscard]] OnExit {
public:
    explicit OnExit(Action action) : action_(std::move(action)) {}
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;
    ~OnExit() { action_(); }

private:
    Action action_;
};

}  // namespace toolkit
