#include "toolkit/utf8.h"

#include <algorithm>
#include <boost/locale/utf.hpp>
#include <iterator>

namespace toolkit::utf8 {
namespace {

namespace utf = boost::locale::utf;

bool starts_code_point(char byte) {
    return utf::utf_traits<char>::is_lead(byte);
}

}  // namespace

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string code_points;
    for (const auto* next = text.begin(); next != text.end();) {
        const auto code_point = utf::utf_traits<char>::decode(next, text.end());
        if (!utf::is_valid_codepoint(code_point)) return std::nullopt;
        code_points.push_back(code_point);
    }
    return code_points;
}

std::optional<std::string> encode(std::u32string_view code_points) {
    std::string text;
    for (const auto code_point : code_points) {
        if (!utf::is_valid_codepoint(code_point)) return std::nullopt;
        utf::utf_traits<char>::encode(code_point, std::back_inserter(text));
    }
    return text;
}

std::size_t length(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(text, starts_code_point));
}

std::string_view prefix(std::string_view text, std::size_t count) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (starts_code_point(text[at]) && count-- == 0) return text.substr(0, at);
    }
    return text;
}

}  // namespace toolkit::utf8
