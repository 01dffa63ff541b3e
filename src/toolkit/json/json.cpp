#include "toolkit/json/json.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "toolkit/lists.h"

namespace toolkit::json {
namespace {

constexpr auto REPLACE_BAD_BYTES = OrderedJson::error_handler_t::replace;

/// Looks at the bytes alone: a value that is too deep overflows the stack when it is copied.
bool is_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            in_string = !in_string;
        } else if (in_string) {
            if (c == '\\') ++at;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

template <class AnyJson>
AnyJson parse_as(std::string_view text) {
    if (is_too_deep(text)) throw ParseError(fmt::format("nested deeper than {} levels", MAX_DEPTH));
    auto value = AnyJson::parse(text, nullptr, /*allow_exceptions=*/false);
    // The parser takes a NUL for the end of its input and would overlook what follows.
    if (value.is_discarded() || text.find('\0') != std::string_view::npos) {
        throw ParseError("not valid JSON");
    }
    return value;
}

}  // namespace

Json parse(std::string_view text) {
    return parse_as<Json>(text);
}

OrderedJson parse_ordered(std::string_view text) {
    return parse_as<OrderedJson>(text);
}

std::string dump(const OrderedJson& value, int indent) {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, REPLACE_BAD_BYTES);
}

std::string dump_spaced_ascii(const OrderedJson& value) {
    if (value.is_array()) return "[" + join(collect(value, dump_spaced_ascii)) + "]";
    if (!value.is_object()) return value.dump(-1, ' ', /*ensure_ascii=*/true, REPLACE_BAD_BYTES);
    std::vector<std::string> members;
    for (const auto& [name, member] : value.items()) {
        members.push_back(dump_spaced_ascii(name) + ": " + dump_spaced_ascii(member));
    }
    return "{" + join(members) + "}";
}

std::optional<std::int64_t> whole_number(const Json& value) {
    if (value.is_number_float()) {
        const auto number = value.get<double>();
        if (number != std::trunc(number) || std::abs(number) >= 0x1p63) return std::nullopt;
    } else if (value.is_number_unsigned()) {
        if (!std::in_range<std::int64_t>(value.get<std::uint64_t>())) return std::nullopt;
    } else if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<std::int64_t>();
}

}  // namespace toolkit::json
