#include "toolkit/encoding.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/utf8.h"

namespace toolkit {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
constexpr std::string_view BASE64_DIGITS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned WIDE_BITS = 14;
constexpr char32_t FIRST_WIDE_DIGIT = U'\u4E00';

/// Cuts bytes into digits of `width` bits, filling the last one up with zeros.
std::u32string to_digits(std::string_view bytes, unsigned width) {
    const std::uint32_t mask = (1U << width) - 1;
    std::u32string digits;
    std::uint32_t bits = 0;
    unsigned held = 0;
    for (const char byte : bytes) {
        bits = bits << 8 | static_cast<unsigned char>(byte);
        for (held += 8; held >= width; held -= width)
            digits.push_back(bits >> (held - width) & mask);
    }
    if (held > 0) digits.push_back(bits << (width - held) & mask);
    return digits;
}

std::optional<std::string> from_digits(std::u32string_view digits, unsigned width) {
    std::string bytes;
    std::uint32_t bits = 0;
    unsigned held = 0;
    for (const auto digit : digits) {
        bits = bits << width | digit;
        for (held += width; held >= 8; held -= 8) bytes += static_cast<char>(bits >> (held - 8));
    }
    if (to_digits(bytes, width) != digits) return std::nullopt;
    return bytes;
}

std::string spell(std::u32string_view digits, std::string_view alphabet) {
    std::string text;
    for (const auto digit : digits) text += alphabet[digit];
    return text;
}

}  // namespace

std::string to_hex(std::string_view bytes) {
    return spell(to_digits(bytes, 4), HEX_DIGITS);
}

std::string to_base64(std::string_view bytes) {
    return spell(to_digits(bytes, 6), BASE64_DIGITS);
}

std::optional<std::string> from_base64(std::string_view text) {
    std::u32string digits;
    for (const char c : text) digits += static_cast<char32_t>(BASE64_DIGITS.find(c));
    return from_digits(digits, 6);
}

std::string to_base16384(std::string_view bytes) {
    auto digits = to_digits(bytes, WIDE_BITS);
    for (auto& digit : digits) digit += FIRST_WIDE_DIGIT;
    return utf8::encode(digits).value();
}

std::optional<std::string> from_base16384(std::string_view text) {
    auto digits = utf8::decode(text);
    if (!digits) return std::nullopt;
    for (auto& digit : *digits) digit -= FIRST_WIDE_DIGIT;
    return from_digits(*digits, WIDE_BITS);
}

}  // namespace toolkit
