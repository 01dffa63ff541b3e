#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolkit::utf8 {

/// The code points, or nothing for overlong forms, surrogates and other malformed text.
std::optional<std::u32string> decode(std::string_view text);

/// The UTF-8 form, or nothing when one of the numbers is no code point.
std::optional<std::string> encode(std::u32string_view code_points);

/// The number of code points.
std::size_t length(std::string_view text);

/// The first `count` code points, or all of a shorter text.
std::string_view prefix(std::string_view text, std::size_t count);

}  // namespace toolkit::utf8
