#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace zelvan_client {

/// Wraps a function without arguments so that its first result is kept and handed out from then
/// on. After an exception the next call tries again. For one thread.
template <std::invocable Function>
auto memoized(Function function) {
    using Result = std::invoke_result_t<Function>;
    return [function = std::move(function), result = std::optional<Result>()]() mutable -> Result& {
        if (!result) result.emplace(std::invoke(function));
        return *result;
    };
}

}  // namespace zelvan_client
