#include "toolkit/command_line.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <system_error>
#include <vector>

#include "toolkit/text.h"

namespace toolkit {
namespace {

constexpr int USAGE_ERROR = 2;

std::string with_default(const std::string& help, const std::string& shown_default) {
    return help + " (default: " + (shown_default.empty() ? "none" : shown_default) + ")";
}

/// The program's file name. An exec may give no arguments at all, or an empty first one.
std::string program_name(Arguments arguments) {
    if (!arguments.empty() && arguments.front() != nullptr && *arguments.front() != '\0') {
        return std::filesystem::path(arguments.front()).filename();
    }
    std::error_code unreadable;
    return std::filesystem::read_symlink("/proc/self/exe", unreadable).filename();
}

}  // namespace

CommandLine::CommandLine(const std::string& description)
    : app_(std::make_shared<CLI::App>(description)) {
    app_->failure_message(CLI::FailureMessage::help);
}

CommandLine CommandLine::command(const std::string& name, const std::string& description) {
    app_->require_subcommand(1);
    return CommandLine(std::shared_ptr<CLI::App>(app_, app_->add_subcommand(name, description)));
}

void CommandLine::flag(const std::string& name, bool& value, const std::string& help) {
    app_->add_flag(name, value, with_default(help, "false"));
}

void CommandLine::option(const std::string& name, std::optional<std::string>& value,
                         const std::string& help, const std::string& shown_default) {
    app_->add_option_function<std::string>(
        name, [&value](const std::string& text) { value = text; },
        with_default(help, shown_default));
}

void CommandLine::option(const std::string& name, std::optional<std::int64_t>& value,
                         const std::string& help, const std::string& shown_default) {
    // The library's own conversion would read 010 as octal.
    const auto read_decimal = [name, &value](const std::string& text) {
        value = parse_integer(text);
        if (!value) throw CLI::ValidationError(name, "not an integer: " + text);
    };
    app_->add_option_function<std::string>(name, read_decimal, with_default(help, shown_default))
        ->type_name("INT");
}

void CommandLine::parse(Arguments arguments) {
    app_->name(program_name(arguments));
    // The library wants the arguments after the program's name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) reversed.pop_back();
    try {
        app_->parse(std::move(reversed));
    } catch (const CLI::ParseError& error) {
        throw UsageExit{app_->exit(error) == 0 ? 0 : USAGE_ERROR};
    }
}

bool CommandLine::chosen() const {
    return app_->parsed();
}

}  // namespace toolkit
