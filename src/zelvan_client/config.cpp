#include "zelvan_client/config.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include "toolkit/lists.h"
#include "toolkit/os/files.h"
#include "toolkit/text.h"
#include "toolkit/yaml.h"

namespace zelvan_client {

using toolkit::OrderedJson;

namespace {

OrderedJson read_options(const std::filesystem::path& path) {
    const auto fault = [&](std::string_view what) {
        return ConfigError(fmt::format("The configuration file {} {}.", path.native(), what));
    };
    try {
        auto options = toolkit::yaml::parse(toolkit::read_file(path));
        if (options.is_null()) throw fault("is empty");
        if (!options.is_object()) throw fault("does not hold a mapping of options");
        return options;
    } catch (const std::system_error& error) {
        throw fault("cannot be read: " + error.code().message());
    } catch (const toolkit::yaml::ParseError& error) {
        throw fault(fmt::format("is {}", error.what()));
    }
}

void fill_in_defaults(OrderedJson& options, const OrderedJson& defaults) {
    for (const auto& [name, fallback] : defaults.items()) {
        if (!options.contains(name) || (options[name].is_null() && fallback.is_object())) {
            options[name] = fallback;
        } else if (options[name].is_object() && fallback.is_object()) {
            fill_in_defaults(options[name], fallback);
        }
    }
}

}  // namespace

Option Option::operator[](std::string_view member) const {
    return {config_, fmt::format("{}.{}", path_, member)};
}

std::string Option::text() const {
    return to_text(value());
}

std::vector<std::string> Option::texts() const {
    if (!value().is_array() && !value().is_null()) must_be("a list");
    return toolkit::collect(value(), [this](const auto& item) { return to_text(item); });
}

std::int64_t Option::integer() const {
    const auto integer = toolkit::parse_integer(text());
    if (!integer) must_be("an integer");
    return *integer;
}

double Option::number() const {
    const auto digits = text();
    const auto* const end = digits.data() + digits.size();
    double number = 0;
    if (digits.empty() || std::from_chars(digits.data(), end, number).ptr != end)
        must_be("a number");
    return number;
}

bool Option::flag() const {
    if (!value().is_string() || text().empty()) return toolkit::json::is_truthy(value());
    const auto flag = toolkit::parse_boolean(text());
    if (!flag) must_be("true or false");
    return *flag;
}

const OrderedJson& Option::value() const {
    const auto* value = &config_.items();
    for (const auto step : toolkit::split(path_, '.')) {
        const auto found = value->find(step);
        if (found == value->end()) throw ConfigError("The option " + path_ + " is not set.");
        value = &*found;
    }
    return *value;
}

std::string Option::to_text(const OrderedJson& scalar) const {
    if (scalar.is_structured()) must_be("a single value");
    if (scalar.is_null()) return "";
    return scalar.is_string() ? scalar.get<std::string>() : scalar.dump();
}

void Option::must_be(std::string_view kind) const {
    throw ConfigError(fmt::format("The option {} must be {}.", path_, kind));
}

Config::Config(std::vector<std::filesystem::path> files, std::string_view defaults)
    : files_(std::move(files)), defaults_(defaults) {}

const OrderedJson& Config::items() const {
    const std::scoped_lock lock(mutex_);
    if (!items_) {
        auto options = OrderedJson::object();
        for (const auto& file : files_) options.update(read_options(file));
        fill_in_defaults(options, toolkit::yaml::parse(std::string(defaults_)));
        items_ = std::move(options);
    }
    return *items_;
}

}  // namespace zelvan_client
