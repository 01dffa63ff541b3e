#include "zelvan_client/helpers/log.h"

#include "support.h"
#include "toolkit/log/logger.h"

namespace toolkit::log {
namespace {

using testing::ElementsAre;

struct LogTest : testing::Test {
    void use(bool show_traceback) {
        const auto keep = [this](const Record&, std::string_view text) {
            lines.emplace_back(text);
        };
        configure(
            {.formatters = {{"f", "{levelname} {name} [{request_info}] {message}"}},
             .filters = {{"request", zelvan_client::RequestFilter{}},
                         {"traceback", zelvan_client::FilterWithExceptions{show_traceback}}},
             .handlers = {{"h", {keep, "f", {"request", "traceback"}}}},
             .loggers = {{"", {Level::Debug, {"h"}}}, {"lib", {Level::Warning, {"h"}, false}}}});
    }

    void TearDown() override { reset(); }

    std::vector<std::string> lines;
};

TEST_F(LogTest, TheNearestLoggerDecidesAndOutsideTextCannotForgeALine) {
    use(false);
    Logger("lib.part").info("hidden");
    Logger("lib.part").warning("once");
    const RequestScope scope("req-1");
    Logger("library").debug("{}", "a\nERROR forged");
    EXPECT_THAT(lines, ElementsAre("WARNING lib.part [-] once\n",
                                   "DEBUG library [req-1] a\\x0aERROR forged\n"));
}

TEST_F(LogTest, TracebacksAppearOnlyWhenSwitchedOn) {
    for (const bool show : {false, true}) {
        use(show);
        Logger("a").exception(std::out_of_range("bad"), /*with_traceback=*/true);
    }
    EXPECT_THAT(lines,
                ElementsAre("ERROR a [-] bad\n", "ERROR a [-] bad\n  std::out_of_range: bad\n"));
}

TEST(LogLevel, ReadsEveryNameOfTheLoggingFacilityAndAnyNumber) {
    const std::vector<std::pair<std::string_view, Level>> cases{
        {"DEBUG", Level::Debug},       {"info", Level::Info},      {"Warning", Level::Warning},
        {"WARN", Level::Warning},      {"warn", Level::Warning},   {"ERROR", Level::Error},
        {"CRITICAL", Level::Critical}, {"FATAL", Level::Critical}, {"fatal", Level::Critical},
        {"NOTSET", Level::NotSet},     {"0", Level::NotSet},       {"35", Level{35}}};
    for (const auto& [text, level] : cases) EXPECT_EQ(parse_level(text), level) << text;
    for (const auto* text : {"", "WARNINGS", "WARN ", "TRACE", "1.5"}) {
        EXPECT_THROW(parse_level(text), std::invalid_argument) << text;
    }
}

}  // namespace
}  // namespace toolkit::log
