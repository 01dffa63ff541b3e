#include "toolkit/json/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace toolkit::json {
namespace {

constexpr auto REPLACE_BAD_BYTES = OrderedJson::error_handler_t::replace;

constexpr auto NOT_JSON = "not valid JSON";

using Members = OrderedJson::object_t;

/// Up to this many members, comparing each name with the others costs less than hashing them.
constexpr std::size_t FEW_MEMBERS = 8;

bool has_repeated_names(const Members& members) {
    if (members.size() <= FEW_MEMBERS) {
        for (auto member = members.begin(); member != members.end(); ++member) {
            if (std::any_of(members.begin(), member,
                            [&](const auto& earlier) { return earlier.first == member->first; })) {
                return true;
            }
        }
        return false;
    }
    std::unordered_set<std::string_view> names;
    names.reserve(members.size());
    return !std::ranges::all_of(
        members, [&](const auto& member) { return names.insert(member.first).second; });
}

/// A repeated name keeps the place of its first member and the value of its last.
void keep_one_member_per_name(Members& members) {
    if (!has_repeated_names(members)) return;
    std::unordered_map<std::string_view, OrderedJson*> last;
    last.reserve(members.size());
    for (auto& [name, value] : members) last.insert_or_assign(name, &value);
    Members kept;
    kept.reserve(last.size());
    for (const auto& member : members) {
        const auto found = last.find(member.first);
        if (found == last.end()) continue;
        kept.emplace_back(member.first, std::move(*found->second));
        last.erase(found);
    }
    members.swap(kept);
}

/// What the built values hold in the heap, counted from above for glibc's allocator and jemalloc:
/// an array's element takes twice its size, as a vector grows by doubling, and each text, array,
/// object and object member is an allocation of its own. A text of up to 15 bytes lies inside its
/// string, and a longer one takes what its string has reserved. Not counted: jemalloc's rounding of
/// a long text, and the old elements that a growing vector holds for a moment beside the new ones.
constexpr std::size_t ELEMENT_COST = 2 * sizeof(Json);
constexpr std::size_t ARRAY_COST = 32;
constexpr std::size_t OBJECT_COST = 64;
constexpr std::size_t MEMBER_COST = 96;
constexpr std::size_t TEXT_COST = 48;

/// Kept out of the parse's way, as it is seldom taken.
[[noreturn]] [[gnu::cold]] void refuse() {
    throw ParseError(NOT_JSON);
}

std::size_t text_cost(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 24 : 0;
}

/// Builds the value while Boost reads the text. Boost's fractions may be an ulp off, so each one is
/// read again from its digits. An ordered object finds a name by going through all its members, so
/// each member is appended unchecked, and repeated names are settled once the object is complete.
/// Each value is paid for from `budget` before it is built, and text whose values would cost more
/// is refused as not JSON.
template <class AnyJson>
struct Builder {
    static constexpr bool KEEPS_ORDER = std::is_same_v<AnyJson, OrderedJson>;

    using string_view = boost::json::string_view;
    using error_code = boost::json::error_code;

    static constexpr auto max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr auto max_object_size = max_array_size;
    static constexpr auto max_string_size = max_array_size;
    static constexpr auto max_key_size = max_array_size;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

    bool on_array_begin(error_code&) {
        pay_for_value(ARRAY_COST);
        return open(AnyJson::array());
    }
    bool on_array_end(std::size_t, error_code&) { return close(); }
    bool on_object_begin(error_code&) {
        pay_for_value(OBJECT_COST);
        return open(AnyJson::object());
    }
    bool on_object_end(std::size_t, error_code&) {
        if constexpr (KEEPS_ORDER) {
            keep_one_member_per_name(structures.back().template get_ref<Members&>());
        }
        return close();
    }

    bool on_string_part(string_view part, std::size_t, error_code&) { return take(part); }
    bool on_string(string_view part, std::size_t, error_code&) {
        auto text = complete(part);
        pay_for_value(TEXT_COST + text_cost(text));
        return add(std::move(text));
    }
    bool on_key_part(string_view part, std::size_t, error_code&) { return take(part); }
    bool on_key(string_view part, std::size_t, error_code&) {
        auto name = complete(part);
        pay(MEMBER_COST + text_cost(name));
        keys.push_back(std::move(name));
        return true;
    }

    bool on_number_part(string_view part, error_code&) { return take(part); }
    bool on_int64(std::int64_t number, string_view, error_code&) {
        pending.clear();
        pay_for_value(0);
        return add(number);
    }
    bool on_uint64(std::uint64_t number, string_view, error_code&) {
        pending.clear();
        pay_for_value(0);
        return add(number);
    }
    bool on_double(double rough, string_view part, error_code&) {
        take(part);
        double number = 0;
        const auto read = std::from_chars(pending.data(), pending.data() + pending.size(), number);
        pending.clear();
        // A number out of a double's range is too large or too small; Boost's reading tells which.
        if (read.ec == std::errc::result_out_of_range && std::abs(rough) < 1) {
            number = std::copysign(0.0, rough);
        } else if (read.ec != std::errc()) {
            refuse();
        }
        pay_for_value(0);
        return add(number);
    }

    bool on_bool(bool value, error_code&) {
        pay_for_value(0);
        return add(value);
    }
    bool on_null(error_code&) {
        pay_for_value(0);
        return add(nullptr);
    }

    /// A member's value lies in the member, which its name has paid for.
    void pay_for_value(std::size_t cost) {
        pay(cost + (structures.empty() || structures.back().is_array() ? ELEMENT_COST : 0));
    }

    void pay(std::size_t cost) {
        if (cost > budget) refuse();
        budget -= cost;
    }

    bool take(string_view part) {
        pending.append(part);
        return true;
    }

    /// The text whose last part this is. Most come in one part, and are built from it at once.
    std::string complete(string_view part) {
        if (pending.empty()) return std::string(part);
        pending.append(part);
        return std::exchange(pending, {});
    }

    bool open(AnyJson&& structure) {
        structures.push_back(std::move(structure));
        return true;
    }

    bool close() {
        auto done = std::move(structures.back());
        structures.pop_back();
        return add(std::move(done));
    }

    /// In an unordered object, a repeated name keeps the value of its last member.
    bool add(AnyJson&& value) {
        if (structures.empty()) {
            result = std::move(value);
        } else if (structures.back().is_array()) {
            structures.back().push_back(std::move(value));
        } else if constexpr (KEEPS_ORDER) {
            structures.back().template get_ref<Members&>().emplace_back(std::move(keys.back()),
                                                                        std::move(value));
            keys.pop_back();
        } else {
            structures.back()[std::move(keys.back())] = std::move(value);
            keys.pop_back();
        }
        return true;
    }

    std::vector<AnyJson> structures;
    std::vector<std::string> keys;
    std::string pending;
    AnyJson result;
    std::size_t budget = std::numeric_limits<std::size_t>::max();
};

/// Boost's parser is several times as fast as the value type's own, and limits the depth.
template <class AnyJson>
AnyJson parse_as(std::string_view text, std::size_t budget) {
    boost::json::basic_parser<Builder<AnyJson>> parser({.max_depth = MAX_DEPTH});
    parser.handler().budget = budget;
    boost::json::error_code error;
    const auto used = parser.write_some(false, text.data(), text.size(), error);
    if (error == boost::json::error::too_deep) {
        throw ParseError(fmt::format("nested deeper than {} levels", MAX_DEPTH));
    }
    if (error || used != text.size()) throw ParseError(NOT_JSON);
    return std::move(parser.handler().result);
}

/// The bytes that stand in a JSON text as they are: printable ASCII but the quote and backslash.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = ' '; c <= '~'; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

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
        if (std::ranges::all_of(value, [](unsigned char c) { return PLAIN[c]; })) {
            text.push_back('"');
            text.append(value);
            text.push_back('"');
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
    return parse_as<Json>(text, MAX_GROWTH * text.size() + GROWTH_ALLOWANCE);
}

OrderedJson parse_ordered(std::string_view text) {
    return parse_as<OrderedJson>(text, std::numeric_limits<std::size_t>::max());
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
