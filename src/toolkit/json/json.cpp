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
/// each text, array, object and object member is an allocation of its own, and an array's elements
/// lie in a block that doubles as they come, its old block held beside the new one while they move.
/// A text of up to 15 bytes lies inside its string, and a longer one takes what its string has
/// reserved. Not counted: jemalloc's rounding of a long text, and the buffer in which a text that
/// comes in parts (one with escapes) is gathered, which holds up to 3 times its size for a moment.
constexpr std::size_t ARRAY_COST = 32;
constexpr std::size_t OBJECT_COST = 64;
constexpr std::size_t MEMBER_COST = 96;
constexpr std::size_t TEXT_COST = 48;

/// Kept out of the parse's way, as it is seldom taken.
[[noreturn]] [[gnu::cold]] void refuse() {
    throw ParseError(NOT_JSON);
}

[[noreturn]] [[gnu::cold]] void refuse_cost() {
    throw ParseError(std::string(TOO_COSTLY));
}

std::size_t text_cost(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 24 : 0;
}

/// Builds the value while Boost reads the text. Boost's fractions may be an ulp off, so each one is
/// read again from its digits. An ordered object finds a name by going through all its members, so
/// each member is appended unchecked, and repeated names are settled once the object is complete.
/// Each value is paid for from `budget` before it is built, and text whose values would cost more
/// is refused as TOO_COSTLY.
///
/// With `kept`, each open structure knows which of the paths it lies on, as bits; a value on none
/// is only counted in `dropping` until it ends, and costs nothing.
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
        if (!begin_value()) return true;
        pay_for_value(ARRAY_COST);
        return open(AnyJson::array());
    }
    bool on_array_end(std::size_t, error_code&) { return dropped_end() || close(); }
    bool on_object_begin(error_code&) {
        if (!begin_value()) return true;
        pay_for_value(OBJECT_COST);
        return open(AnyJson::object());
    }
    bool on_object_end(std::size_t, error_code&) {
        if (dropped_end()) return true;
        if constexpr (KEEPS_ORDER) {
            keep_one_member_per_name(structures.back().template get_ref<Members&>());
        }
        return close();
    }

    bool on_string_part(string_view part, std::size_t, error_code&) {
        return dropping > 0 || take(part);
    }
    bool on_string(string_view part, std::size_t, error_code&) {
        if (!begin_scalar()) {
            pending.clear();
            return true;
        }
        auto text = complete(part);
        pay_for_value(TEXT_COST + text_cost(text));
        return add(std::move(text));
    }
    bool on_key_part(string_view part, std::size_t, error_code&) {
        return dropping > 0 || take(part);
    }
    bool on_key(string_view part, std::size_t, error_code&) {
        if (dropping > 0) return true;
        auto name = complete(part);
        if (!within_kept.back()) {
            member_paths = paths_through(name);
            if (member_paths == 0) return true;
        }
        pay(MEMBER_COST + text_cost(name));
        keys.push_back(std::move(name));
        return true;
    }

    bool on_number_part(string_view part, error_code&) { return dropping > 0 || take(part); }
    bool on_int64(std::int64_t number, string_view, error_code&) {
        pending.clear();
        if (!begin_scalar()) return true;
        pay_for_value(0);
        return add(number);
    }
    bool on_uint64(std::uint64_t number, string_view, error_code&) {
        pending.clear();
        if (!begin_scalar()) return true;
        pay_for_value(0);
        return add(number);
    }
    bool on_double(double rough, string_view part, error_code&) {
        if (dropping > 0 || !begin_scalar()) {
            pending.clear();
            return true;
        }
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
        if (!begin_scalar()) return true;
        pay_for_value(0);
        return add(value);
    }
    bool on_null(error_code&) {
        if (!begin_scalar()) return true;
        pay_for_value(0);
        return add(nullptr);
    }

    /// Whether the value that begins is kept: the outermost always is, and so is all within a kept
    /// value, and a member whose name leads to one; elements of an array on the way are not.
    bool keeps_next() const {
        if (structures.empty() || within_kept.back()) return true;
        return !structures.back().is_array() && member_paths != 0;
    }

    bool begin_scalar() const { return dropping == 0 && keeps_next(); }

    /// For a structure: false when it is dropped, and then counted until it ends.
    bool begin_value() {
        if (dropping > 0 || !keeps_next()) {
            ++dropping;
            return false;
        }
        return true;
    }

    bool dropped_end() {
        if (dropping == 0) return false;
        --dropping;
        return true;
    }

    /// The bits of the paths that go on through a member of this name of the innermost object.
    std::uint64_t paths_through(std::string_view name) const {
        const auto depth = structures.size() - 1;
        std::uint64_t through = 0;
        for (std::size_t path = 0; path < kept.size(); ++path) {
            if ((on_paths.back() >> path & 1U) != 0 && kept[path].size() > depth &&
                kept[path][depth] == name) {
                through |= std::uint64_t{1} << path;
            }
        }
        return through;
    }

    /// A member's value lies in the member, which its name has paid for, and the outermost value in
    /// the result. An element lies in its array's block, which doubles when it is full.
    void pay_for_value(std::size_t cost) {
        pay(cost);
        if (structures.empty() || !structures.back().is_array()) return;
        auto& elements = structures.back().template get_ref<typename AnyJson::array_t&>();
        if (elements.size() < elements.capacity()) return;
        const auto old_block = elements.capacity() * sizeof(AnyJson);
        pay(std::max(2 * old_block, sizeof(AnyJson)));
        elements.reserve(std::max<std::size_t>(2 * elements.capacity(), 1));
        budget += old_block;
    }

    void pay(std::size_t cost) {
        if (cost > budget) refuse_cost();
        budget -= cost;
    }

    bool take(string_view part) {
        pending.append(part);
        return true;
    }

    /// The text whose last part this is. Most come in one part, and are built from it at once; one
    /// gathered from parts gives back what its doubling reserved, so that it takes what it holds.
    std::string complete(string_view part) {
        if (pending.empty()) return std::string(part);
        pending.append(part);
        auto text = std::exchange(pending, {});
        text.shrink_to_fit();
        return text;
    }

    /// Which paths the structure lies on: those that lead to it, or all if it lies within a kept
    /// value.
    bool open(AnyJson&& structure) {
        const bool within = keeps_whole_next();
        const auto paths = structures.empty() ? all_paths() : member_paths;
        structures.push_back(std::move(structure));
        within_kept.push_back(within);
        on_paths.push_back(within ? 0 : paths);
        return true;
    }

    /// Whether the value that begins is kept with all it holds.
    bool keeps_whole_next() const {
        if (kept.empty() || (!within_kept.empty() && within_kept.back())) return true;
        const auto paths = structures.empty() ? all_paths() : member_paths;
        for (std::size_t path = 0; path < kept.size(); ++path) {
            if ((paths >> path & 1U) != 0 && kept[path].size() == structures.size()) return true;
        }
        return false;
    }

    std::uint64_t all_paths() const {
        return kept.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kept.size()) - 1;
    }

    bool close() {
        auto done = std::move(structures.back());
        structures.pop_back();
        within_kept.pop_back();
        on_paths.pop_back();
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
    std::vector<bool> within_kept;
    std::vector<std::uint64_t> on_paths;
    std::vector<std::string> keys;
    std::string pending;
    AnyJson result;
    std::size_t budget = std::numeric_limits<std::size_t>::max();
    Paths kept;
    std::uint64_t member_paths = 0;  ///< Those through the member whose name came last.
    std::size_t dropping = 0;
};

/// What a parse of `text` may build. A kept parse pays for part of what a whole parse of the same
/// text pays for, at the same points, and for nothing else; an array gives back only a block that
/// it has paid for itself, so what a whole parse has paid for the rest never falls below zero.
/// Under the same budget, a kept parse therefore takes whatever text a whole parse takes.
std::size_t budget_for(std::string_view text) {
    return MAX_GROWTH * text.size() + GROWTH_ALLOWANCE;
}

/// Boost's parser is several times as fast as the value type's own, and limits the depth.
template <class AnyJson>
AnyJson parse_as(std::string_view text, std::size_t budget, Paths kept = {}) {
    boost::json::basic_parser<Builder<AnyJson>> parser({.max_depth = MAX_DEPTH});
    parser.handler().budget = budget;
    parser.handler().kept = kept;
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
    return parse_as<Json>(text, budget_for(text));
}

Json parse(std::string_view text, Paths kept) {
    if (kept.empty()) return parse(text);
    if (kept.size() > 64) throw std::invalid_argument("A parse keeps at most 64 paths.");
    return parse_as<Json>(text, budget_for(text), kept);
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
