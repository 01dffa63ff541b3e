#include "toolkit/command_line.h"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "toolkit/text.h"

namespace toolkit {
namespace {

constexpr int USAGE_ERROR = 2;

std::string with_default(const std::string& help, const std::string& shown_default) {
    return help + " (default: " + (shown_default.empty() ? "none" : shown_default) + ")";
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
    app_->name(std::filesystem::path(arguments.front()).filename());
    try {
        app_->parse(static_cast<int>(arguments.size()), arguments.data());
    } catch (const CLI::ParseError& error) {
        throw UsageExit{app_->exit(error) == 0 ? 0 : USAGE_ERROR};
    }
}

bool CommandLine::chosen() const {
    return app_->parsed();
}

}  // namespace toolkit
