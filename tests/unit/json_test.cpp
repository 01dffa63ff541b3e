#include "toolkit/json/json.h"

#include "support.h"
#include "toolkit/json/schema.h"
#include "toolkit/os/files.h"

namespace toolkit::json {
namespace {

using namespace std::string_literals;

std::string nested(std::size_t depth) {
    return repeated("[", depth) + repeated("]", depth);
}

TEST(Json, LimitsNestingButNotBracketsInTexts) {
    EXPECT_NO_THROW(parse(nested(64)));
    EXPECT_THROW(parse(nested(65)), ParseError);
    EXPECT_NO_THROW(parse(R"(["\")" + repeated("[", 100) + R"("])"));
}

TEST(Json, RefusesWithoutQuoting) {
    for (const auto& text : {R"({"password": "hunter2)"s, "{}\0hunter2"s, "\"\xff\""s, "1e999"s}) {
        EXPECT_EQ(message_of<ParseError>([&] { parse(text); }), "not valid JSON");
    }
}

/// An array of copies of `item`, with `separator` between them, of about `size` bytes.
std::string array_of(std::string_view item, std::string_view separator, std::size_t size) {
    std::string text = "[";
    text.append(item);
    while (text.size() + separator.size() + item.size() < size) text.append(separator).append(item);
    return text + "]";
}

TEST(Json, RefusesTextWhoseValuesWouldTakeManyTimesItsSize) {
    constexpr std::size_t SIZE = 256 << 10;
    const std::string uuid = R"("8a3c0e1e-55b0-4a6b-8f0e-0c3c7a1b2c3d")";
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"empty objects", array_of("{}", ",", SIZE), false},
        {"a few empty objects", array_of("{}", ",", 1500), true},
        {"more empty objects", array_of("{}", ",", 15'000), false},
        {"zeros", array_of("0", ",", SIZE), false},
        {"zeros and a blank", array_of("0", ", ", SIZE), false},
        {"zeros and four blanks", array_of("0", ",    ", SIZE), true},
        {"nested arrays", array_of(nested(8), ",", SIZE), false},
        {"nested arrays, spaced", array_of(nested(8), "," + repeated(" ", 64), SIZE), true},
        {"empty texts", array_of(R"("")", ",", SIZE), false},
        {"texts of 16 bytes", array_of(R"("0123456789abcdef")", ", ", SIZE), true},
        {"one long text", R"(")" + repeated("x", SIZE) + R"(")", true},
        {"records", array_of(R"({"id": )" + uuid + R"(, "name": "web-1", "vcpus": 1})", ", ", SIZE),
         true},
        {"short names", array_of(R"({"a": 0, "b": 0})", ",", SIZE), false},
        // Their block, and the one that it outgrew for a moment, are all that numbers take.
        {"a full block of numbers", array_of("7", ",", 2 * 4096), true},
        {"numbers that outgrow their block", array_of("7", ",", 10'000), false},
    };
    for (const auto& [name, text, accepted] : cases) {
        SCOPED_TRACE(name);
        if (accepted) {
            EXPECT_NO_THROW(parse(text));
        } else {
            EXPECT_EQ(message_of<ParseError>([&] { parse(text); }), TOO_COSTLY);
        }
    }
}

TEST(Json, KeepsOnlyWhatLiesOnThePathsItIsGiven) {
    const std::vector<std::vector<std::string>> kept{{"type"}, {"payload", "id"}, {"a", "b"}};
    const auto metadata = array_of("{}", ",", 1 << 20);
    const std::pair<std::string, Json> cases[] = {
        {R"({"type": "t", "payload": {"id": [1, {"x": 2}], "metadata": )" + metadata +
             R"(, "name": "n"}, "other": {"type": 3}})",
         {{"type", "t"}, {"payload", {{"id", {1, {{"x", 2}}}}}}}},
        {R"({"a": [{"b": 1}], "type": "first", "type": "last"})",
         {{"a", Json::array()}, {"type", "last"}}},
        {R"({"payload": "a text on the way"})", {{"payload", "a text on the way"}}},
        {metadata, Json::array()},
        {R"("a text")", "a text"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(parse(text, kept), expected);
    }
}

TEST(Json, ChecksWhatItDropsAndBoundsWhatItKeeps) {
    const std::vector<std::vector<std::string>> kept{{"type"}};
    const auto empty_objects = array_of("{}", ",", 256 << 10);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"other": [1, }, "type": "t"})", "not valid JSON"},
        {R"({"other": )" + nested(65) + "}", "nested deeper than 64 levels"},
        {R"({"type": )" + empty_objects + "}", std::string(TOO_COSTLY)},
        {R"({"type": ")" + repeated("x", 256 << 10) + R"("})", "(nothing was thrown)"},
    };
    for (const auto& [text, refusal] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(message_of<ParseError>([&] { parse(text, kept); }), refusal);
    }
}

TEST(Json, KeepsFromAnyTextThatAWholeParseTakes) {
    const std::vector<std::vector<std::string>> kept{{"type"}};
    const std::string cases[] = {
        "{" + repeated(R"("type": 0,   )", 30'000) + R"("type": "last"})",
        R"({"type": )" + array_of("0", ",    ", 64 << 10) + "}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const auto whole = parse(text);
        Json part;
        EXPECT_NO_THROW(part = parse(text, kept));
        EXPECT_TRUE(part == Json({{"type", whole.at("type")}}));
    }
}

TEST(Json, ReadsNumbersExactly) {
    const std::pair<std::string_view, OrderedJson> numbers[] = {
        {"-0.5e33", -0.5e33},
        {"0.1", 0.1},
        {"1e-320", 1e-320},
        {"1e-400", 0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"9007199254740993", std::int64_t{9007199254740993}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", 0x1p64},
    };
    for (const auto& [text, expected] : numbers) {
        SCOPED_TRACE(text);
        const auto number = parse_ordered(text);
        EXPECT_EQ(number.type(), expected.type());
        EXPECT_EQ(number, expected);
        EXPECT_EQ(parse_ordered(dump(number)), number);
    }
    const auto answer = parse_ordered(R"({"result": [{"host": "\u08e9\n", "n": -0.5e33}]})");
    EXPECT_EQ(parse_ordered(dump(answer)), answer);
}

/// `count` members with long names and their numbers for values, written as `dump` writes them,
/// and `ending` after them.
std::string numbered_members(int count, std::string_view ending) {
    std::string text = "{";
    for (int n = 0; n < count; ++n) {
        text += R"("member number )" + std::to_string(n) + R"(":)" + std::to_string(n) + ",";
    }
    return text.append(ending).append("}");
}

TEST(Json, KeepsMemberOrderAndTheFirstPlaceAndLastValueOfARepeatedName) {
    auto repeats = numbered_members(40, R"("member number 20":"b","member number 0":"a","x":0)");
    auto settled = numbered_members(40, R"("x":0)");
    settled.replace(settled.find(":20,"), 4, R"(:"b",)");
    settled.replace(settled.find(":0,"), 3, R"(:"a",)");
    const std::pair<std::string, std::string> cases[] = {
        {R"({"b": 1, "a": 2, "c": 3})", R"({"b":1,"a":2,"c":3})"},
        {R"({"a": 1, "b": 2, "a": 3})", R"({"a":3,"b":2})"},
        {R"({"a": 1, "a": [2], "a": {"j": 3}})", R"({"a":{"j":3}})"},
        {R"({"": 1, "x": {"k": [1], "k": {"j": 1, "j": 2}}, "": 2})",
         R"({"":2,"x":{"k":{"j":2}}})"},
        {R"([{"k": 1, "k": 2}, {"k": 3}])", R"([{"k":2},{"k":3}])"},
        {R"({"\u00e9": 1, "é": 2, "a\u0000": 3, "a": 4})", R"({"é":2,"a\u0000":3,"a":4})"},
        {numbered_members(40, R"("x":0)"), numbered_members(40, R"("x":0)")},
        {repeats, settled},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dump(parse_ordered(text)), expected);
        EXPECT_EQ(parse(text), parse(expected));
    }
}

TEST(Json, WritesAnyTextAsValidJson) {
    const OrderedJson value{
        {"a\"\\\n\x01", {1, -2, 2.5, true, nullptr, "é😀/", OrderedJson::object()}}};
    EXPECT_EQ(dump(value), value.dump());
    EXPECT_EQ(dump("a\xff"), "\"a\uFFFD\"");
}

TEST(Json, WritesSpacedAscii) {
    EXPECT_EQ(dump_spaced_ascii({{"z", "é😀, :"}, {"a", {1, OrderedJson::object()}}}),
              R"({"z": "\u00e9\ud83d\ude00, :", "a": [1, {}]})");
}

TEST(Schema, NamesTheMemberAndNeverItsValue) {
    const Schema schema(
        parse(R"({"properties": {"host": {"properties": {"ids": {"items": {"maxLength": 3}}}}}})"));
    const auto violation = schema.check(parse(R"({"host": {"ids": ["ok", "hunter2"]}})")).value();
    EXPECT_EQ(violation.path, "host.ids[1]");
    EXPECT_EQ(violation.problem, "must be at most 3 characters long");
}

/// Whether a schema of the test suite uses only what our validator claims to have.
bool is_supported(const Json& schema) {
    static const std::set<std::string> plain{"type",      "enum",        "minimum",
                                             "minLength", "maxLength",   "pattern",
                                             "minItems",  "uniqueItems", "required"};
    if (!schema.is_object()) return false;
    return std::ranges::all_of(schema.get<Json::object_t>(), [](const auto& entry) {
        const auto& [keyword, argument] = entry;
        if (keyword == "additionalProperties")
            return argument.is_boolean() || is_supported(argument);
        if (keyword == "items") return is_supported(argument);
        if (keyword == "properties" || keyword == "anyOf" || keyword == "oneOf") {
            return std::all_of(argument.begin(), argument.end(), is_supported);
        }
        return plain.contains(keyword);
    });
}

TEST(Schema, PassesTheOfficialSuiteAndRefusesTheKeywordsThatItLacks) {
    int cases = 0;
    for (const auto& file :
         list_directory("/usr/share/json-schema-test-suite/tests/draft4", "*.json")) {
        for (const auto& group : parse(read_file(file))) {
            SCOPED_TRACE(file.filename().string() + ": " + group["description"].dump());
            if (!is_supported(group["schema"])) {
                EXPECT_THROW(Schema{group["schema"]}, std::invalid_argument);
                continue;
            }
            const Schema schema(group["schema"]);
            for (const auto& test : group["tests"]) {
                EXPECT_EQ(!schema.check(test["data"]), test["valid"].get<bool>())
                    << test["description"];
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 100);
}

}  // namespace
}  // namespace toolkit::json
