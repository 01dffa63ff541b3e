#include "toolkit/command_line.h"

#include "support.h"

namespace toolkit {
namespace {

using testing::HasSubstr;

int status_of(CommandLine& parser, Arguments arguments) {
    try {
        parser.parse(arguments);
    } catch (const UsageExit& exit) {
        return exit.status;
    }
    return -1;
}

// An exec with an empty argument list gives argc 0 and argv[0] null; Linux gives one empty one.
TEST(CommandLine, NoArgumentsOrAnEmptyProgramNameAreParsedAsNoArguments) {
    std::string empty;
    char* const none[] = {nullptr};
    char* const nameless[] = {empty.data(), nullptr};
    for (const auto arguments : {Arguments(none, 0), Arguments(nameless, 1)}) {
        bool debug = false;
        CommandLine plain("plain");
        plain.flag("--debug", debug, "Debug");
        plain.parse(arguments);
        EXPECT_TRUE(plain.chosen() && !debug);

        CommandLine tool("tool");
        tool.command("run", "Run");
        testing::internal::CaptureStderr();
        EXPECT_EQ(status_of(tool, arguments), 2);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Usage: unit_tests "));
    }
}

}  // namespace
}  // namespace toolkit
