#include "toolkit/fill.h"

namespace toolkit {
namespace {

/// The length of the placeholder for `name` at the start of `text`, or 0 when there is none.
std::size_t placeholder_length(std::string_view text, std::string_view name) {
    if (!text.starts_with('{') && !text.starts_with('%')) return 0;
    for (const auto& placeholder :
         {fmt::format("{{{}}}", name), name.empty() ? "%s" : fmt::format("%({})s", name)}) {
        if (text.starts_with(placeholder)) return placeholder.size();
    }
    return 0;
}

/// Moves the next placeholder's value, or else the next character, from `pattern` to `result`.
void advance(std::string_view& pattern, NamedValues values, std::string& result) {
    for (const auto& [name, value] : values) {
        if (const auto length = placeholder_length(pattern, name)) {
            result += value;
            pattern.remove_prefix(length);
            return;
        }
    }
    result += pattern.front();
    pattern.remove_prefix(1);
}

}  // namespace

std::string fill(std::string_view pattern, NamedValues values) {
    std::string result;
    while (!pattern.empty()) advance(pattern, values, result);
    return result;
}

}  // namespace toolkit
