#pragma once

// Small operations on text. Letter case and white space are those of ASCII.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

std::string_view trim_left(std::string_view text);
std::string_view trim(std::string_view text);

/// The pieces between the separators, empty ones included. They point into `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

/// The text before and after the first separator; without one, all of it comes before.
std::pair<std::string_view, std::string_view> partition(std::string_view text, char separator);

std::string replace_all(std::string text, std::string_view from, std::string_view to);

std::string to_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

/// True for one or more decimal digits and nothing else.
bool is_digits(std::string_view text);

/// True when every byte is an ASCII character other than a blank or a control character.
bool is_visible_ascii(std::string_view text);

/// Reads an optional minus sign and decimal digits. Anything else, or an overflow, gives nothing.
std::optional<std::int64_t> parse_integer(std::string_view text);

/// Reads true/yes/on/1 and false/no/off/0 in any letter case.
std::optional<bool> parse_boolean(std::string_view text);

/// One word for a POSIX shell that stands for exactly `text`.
std::string shell_quote(std::string_view text);

}  // namespace toolkit
