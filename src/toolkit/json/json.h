#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

/// For what callers send: parsing takes no longer than sorting, whatever the number of keys.
using Json = nlohmann::json;

/// Keeps members in the order in which they were added.
using OrderedJson = nlohmann::ordered_json;

namespace json {

inline constexpr int MAX_DEPTH = 64;

/// Its text never quotes the input, which may hold passwords.
struct ParseError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// What `parse` may build, at most: this many times the text's size, and this much more.
inline constexpr std::size_t MAX_GROWTH = 8;
inline constexpr std::size_t GROWTH_ALLOWANCE = 64 << 10;

/// What a ParseError says of text whose values would take more than a parse allows them.
inline constexpr std::string_view TOO_COSTLY = "made of values that would take too much memory";

/// Both take time linear in the text's length, and throw ParseError for text that is not JSON or is
/// nested deeper than MAX_DEPTH. A name repeated in an object keeps the value of its last member,
/// and in an ordered object the place of its first.
///
/// `parse` is for what callers and peers send: text whose values would take more of the heap than
/// the bound above is refused as TOO_COSTLY before the values take more. Sound requests take
/// about 5 times their size, but an object of many short members takes more, about 12 times for a
/// server's metadata of empty values: read such text with the `kept` form below.
/// `parse_ordered` has no such bound.
Json parse(std::string_view text);

/// The paths, each the names of the members that lead from the outermost value to one that is kept.
using Paths = std::span<const std::vector<std::string>>;

/// Like `parse`, but builds only the values at `kept` and, on the way to them, objects with only
/// the members that lead there and arrays without elements; everything else is checked and dropped
/// as it is read. For text that holds much more than the caller reads. What is kept counts against
/// the bound of `parse` as it would there, each member of a repeated name included, and what is
/// dropped counts nothing: so whatever text `parse` takes is taken. Without paths, it is `parse`.
Json parse(std::string_view text, Paths kept);
OrderedJson parse_ordered(std::string_view text);

struct Member {
    std::string_view name;
    mutable OrderedJson value;
};

/// An object of members with different names. It costs a fraction of `OrderedJson{{name, value}}`,
/// which builds a list for each member first.
OrderedJson object(std::initializer_list<Member> members);

// In all three forms, bytes that are not UTF-8 become U+FFFD.

std::string dump(const OrderedJson& value);
std::string dump_indented(const OrderedJson& value);

/// One line of pure ASCII with a blank after each comma and colon.
std::string dump_spaced_ascii(const OrderedJson& value);

/// The value of a number without a fraction that fits 64 bits; 3.0 counts.
std::optional<std::int64_t> whole_number(const Json& value);

/// False for null, false, zero and an empty text, list or object.
template <class AnyJson>
bool is_truthy(const AnyJson& value) {
    if (value.is_boolean()) return value.template get<bool>();
    if (value.is_number()) return value != 0;
    if (value.is_string()) return value != "";
    return !value.empty();
}

/// An object's member, or null when it has none of that name or is no object.
template <class AnyJson>
const AnyJson& member(const AnyJson& value, std::string_view name) {
    static const AnyJson null;
    const auto found = value.find(name);
    return found == value.end() ? null : *found;
}

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson();
}

}  // namespace json
}  // namespace toolkit
