#pragma once

// Eager list building, for where a view would only be copied into a vector.

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <ranges>
#include <string>
#include <vector>

namespace toolkit {

/// `projection` of each element, in order: `collect(rows, &Row::id)`.
template <std::ranges::sized_range Range, class Projection>
auto collect(const Range& range, Projection projection) {
    using Element = std::invoke_result_t<Projection, std::ranges::range_reference_t<const Range>>;
    std::vector<std::remove_cvref_t<Element>> result;
    result.reserve(std::ranges::size(range));
    for (const auto& element : range) result.push_back(std::invoke(projection, element));
    return result;
}

/// The different elements, in ascending order.
template <class T>
std::vector<T> distinct(std::vector<T> elements) {
    std::ranges::sort(elements);
    elements.erase(std::ranges::unique(elements).begin(), elements.end());
    return elements;
}

template <std::ranges::input_range Range, class T>
bool contains(const Range& range, const T& value) {
    return std::find(std::ranges::begin(range), std::ranges::end(range), value) !=
           std::ranges::end(range);
}

template <std::ranges::input_range Range>
std::string join(const Range& range, std::string_view separator = ", ") {
    return fmt::to_string(fmt::join(range, separator));
}

}  // namespace toolkit
