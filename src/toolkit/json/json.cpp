#include "toolkit/json/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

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

/// Writes on one line. The library decodes every text byte by byte, so it is left only the values
/// that need it.
struct Writer {
    void write(const OrderedJson& value) {
        if (value.is_string()) {
            write_text(value.get_ref<const std::string&>());
        } else if (value.is_number_integer() && !value.is_number_unsigned()) {
            text += fmt::format_int(value.get<std::int64_t>()).c_str();
        } else if (value.is_structured()) {
            write_structure(value);
        } else {
            text += value.dump();
        }
    }

    void write_structure(const OrderedJson& value) {
        text += value.is_object() ? '{' : '[';
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (item != value.begin()) text += comma;
            if (value.is_object()) {
                write_text(item.key());
                text += colon;
            }
            write(*item);
        }
        text += value.is_object() ? '}' : ']';
    }

    void write_text(const std::string& value) {
        const auto is_plain = [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; };
        if (std::ranges::all_of(value, is_plain)) {
            text += '"';
            text += value;
            text += '"';
        } else {
            text += OrderedJson(value).dump(-1, ' ', ascii_only, REPLACE_BAD_BYTES);
        }
    }

    std::string_view comma;
    std::string_view colon;
    bool ascii_only;
    std::string text;
};

}  // namespace

Json parse(std::string_view text) {
    return parse_as<Json>(text);
}

OrderedJson parse_ordered(std::string_view text) {
    return parse_as<OrderedJson>(text);
}

OrderedJson object(std::initializer_list<Member> members) {
    OrderedJson::object_t object;
    object.reserve(members.size());
    for (const auto& member : members) object.emplace_back(member.name, std::move(member.value));
    return object;
}

std::string dump(const OrderedJson& value) {
    Writer writer{.comma = ",", .colon = ":", .ascii_only = false};
    writer.write(value);
    return std::move(writer.text);
}

std::string dump_spaced_ascii(const OrderedJson& value) {
    Writer writer{.comma = ", ", .colon = ": ", .ascii_only = true};
    writer.write(value);
    return std::move(writer.text);
}

std::string dump_indented(const OrderedJson& value) {
    return value.dump(2, ' ', /*ensure_ascii=*/false, REPLACE_BAD_BYTES);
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
