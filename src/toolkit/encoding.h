#pragma once

// Bytes as text. Each decoder accepts exactly what its encoder writes and gives nothing otherwise.

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

std::string to_hex(std::string_view bytes);

/// Base64 with the standard alphabet and without padding.
std::string to_base64(std::string_view bytes);
std::optional<std::string> from_base64(std::string_view text);

/// Fourteen bits to a character, counted from U+4E00, for where characters are scarce and bytes
/// are not. Decoding may yield one more zero byte than was encoded.
std::string to_base16384(std::string_view bytes);
std::optional<std::string> from_base16384(std::string_view text);

}  // namespace toolkit
