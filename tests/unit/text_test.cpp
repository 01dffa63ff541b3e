#include "toolkit/text.h"

#include "support.h"
#include "toolkit/date_time.h"
#include "toolkit/fill.h"
#include "toolkit/url.h"
#include "toolkit/utf8.h"

namespace toolkit {
namespace {

TEST(Fill, TakesEachKindOfPlaceholderAndNeverLooksIntoValues) {
    EXPECT_EQ(fill("id %s.", 7), "id 7.");
    EXPECT_EQ(fill("{1} before {0}, {}", "a", "b"), "b before a, a");
    EXPECT_EQ(fill("%(a)s {b}", {{"a", "{b}"}, {"b", "%(a)s"}}), "{b} %(a)s");
    EXPECT_EQ(fill("100% {unknown} %(gone)s {", {{"a", "x"}}), "100% {unknown} %(gone)s {");
}

TEST(Text, IntegersAreStrictlyDecimal) {
    EXPECT_EQ(parse_integer("010"), 10);
    EXPECT_EQ(parse_integer("-3"), -3);
    for (const auto* text : {"", "8abc", " 8", "0x10", "2.5", "9223372036854775808"}) {
        EXPECT_EQ(parse_integer(text), std::nullopt) << text;
    }
}

TEST(Utf8, CountsCodePointsAndRefusesMalformedText) {
    EXPECT_EQ(utf8::length("aé€😀"), 4);
    EXPECT_EQ(utf8::prefix("aé€😀", 3), "aé€");
    for (const auto* text : {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        EXPECT_EQ(utf8::decode(text), std::nullopt);
    }
}

TEST(Url, KeepsAnyPasswordAndPath) {
    const Url url{"amqp", "a@b", "p:/@%41 é", "::1", "5672", "/"};
    const auto again = Url::parse(url.to_text());
    EXPECT_EQ(std::tie(again.user, again.password, again.host, again.port, again.path),
              std::tie(url.user, url.password, url.host, url.port, url.path));
    EXPECT_EQ(percent_decode("%2F%zz%4"), "/%zz%4");
}

TEST(DateTime, ReadsWhatTheDatabasesAndKeystoneWrite) {
    for (const auto& [text, iso] : std::map<std::string, std::string>{
             {"2024-02-29 07:08:09", "2024-02-29T07:08:09"},
             {"2024-02-29 07:08:09.5", "2024-02-29T07:08:09.500000"},
             {"2024-02-29T07:08:09.000123Z", "2024-02-29T07:08:09.000123"}}) {
        EXPECT_EQ(to_iso_text(parse_date_time(text).value()), iso);
    }
    for (const auto* text :
         {"", "2023-02-29 07:08:09", "2024-02-29", "2024-02-29 07:08:09+02:00"}) {
        EXPECT_EQ(parse_date_time(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace toolkit
