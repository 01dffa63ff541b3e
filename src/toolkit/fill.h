#pragma once

// Fills message templates that are only known at run time, such as translated ones. A placeholder
// without a value stays as it is, so a faulty translation cannot raise an error, and the values
// are never searched for placeholders themselves.

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace toolkit {

using NamedValues = std::initializer_list<std::pair<std::string_view, std::string>>;

/// Fills "%(name)s" and "{name}".
std::string fill(std::string_view pattern, NamedValues values);

/// Fills "{0}" with the first value and "{1}" with the second. "%s" and "{}" take the first.
template <class First, class Second = std::string_view>
std::string fill(std::string_view pattern, const First& first, const Second& second = "") {
    const auto text = fmt::to_string(first);
    return fill(pattern, {{"", text}, {"0", text}, {"1", fmt::to_string(second)}});
}

}  // namespace toolkit
