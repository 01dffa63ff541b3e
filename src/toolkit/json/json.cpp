#include "toolkit/json/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <utility>

#include "toolkit/lists.h"

namespace toolkit::json {
namespace {

constexpr auto REPLACE_BAD_BYTES = OrderedJson::error_handler_t::replace;

constexpr auto NOT_JSON = "not valid JSON";

template <class AnyJson>
struct Converter {
    AnyJson operator()(const auto& scalar) const { return scalar; }
    AnyJson operator()(const boost::json::string& text) const { return std::string_view(text); }

    AnyJson operator()(double number) const {
        if (!std::isfinite(number)) throw ParseError(NOT_JSON);
        return number;
    }

    AnyJson operator()(const boost::json::array& items) const {
        return collect(items, [this](const auto& item) { return visit(*this, item); });
    }

    AnyJson operator()(const boost::json::object& members) const {
        auto object = AnyJson::object();
        for (const auto& each : members)
            object[std::string(each.key())] = visit(*this, each.value());
        return object;
    }
};

/// Boost's parser is several times as fast as the value type's own, and limits the depth.
template <class AnyJson>
AnyJson parse_as(std::string_view text) {
    boost::json::monotonic_resource memory;
    boost::json::error_code error;
    const auto value = boost::json::parse(text, error, &memory, {.max_depth = MAX_DEPTH});
    if (error == boost::json::error::too_deep) {
        throw ParseError(fmt::format("nested deeper than {} levels", MAX_DEPTH));
    }
    if (error) throw ParseError(NOT_JSON);
    return visit(Converter<AnyJson>{}, value);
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
