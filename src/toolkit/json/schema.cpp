#include "toolkit/json/schema.h"

#include <fmt/format.h>

#include <array>
#include <map>

#include "toolkit/lists.h"
#include "toolkit/regex.h"
#include "toolkit/utf8.h"

namespace toolkit::json {
namespace {

using Rule = Schema::Rule;
using Outcome = std::optional<Schema::Violation>;

constexpr std::size_t MAX_QUOTED_NAME = 64;

/// A text that is the same exactly for equal values, such as 1 and 1.0.
std::string canonical(const Json& value) {
    if (const auto number = whole_number(value)) return std::to_string(*number);
    if (value.is_array()) return "[" + join(collect(value, canonical)) + "]";
    if (!value.is_object()) return value.dump();
    std::string text = "{";
    for (const auto& [name, member] : value.items()) {
        text += Json(name).dump() + ":" + canonical(member) + ",";
    }
    return text + "}";
}

/// Puts the name of a member, or an index in brackets, in front of a violation's path.
Outcome within(std::string_view step, Schema::Violation violation) {
    const bool needs_dot = !violation.path.empty() && !violation.path.starts_with('[');
    violation.path = fmt::format("{}{}{}", utf8::prefix(step, MAX_QUOTED_NAME),
                                 needs_dot ? "." : "", violation.path);
    return violation;
}

Rule require(std::string problem, std::function<bool(const Json&)> holds) {
    return [problem = std::move(problem), holds = std::move(holds)](const Json& value) -> Outcome {
        if (holds(value)) return std::nullopt;
        return Schema::Violation{.problem = problem};
    };
}

std::size_t length(const Json& text) {
    return utf8::length(text.get_ref<const std::string&>());
}

// Each keyword has a function that makes its rule from the keyword's argument.

Rule type(const Json& argument) {
    const auto names =
        (argument.is_array() ? argument : Json::array({argument})).get<std::vector<std::string>>();
    return require("must be of type " + join(names, " or "), [names](const Json& value) {
        return contains(names, value.type_name()) ||
               (value.is_number_integer() && contains(names, "integer"));
    });
}

Rule enumeration(const Json& argument) {
    const auto allowed = collect(argument, canonical);
    return require("must be one of " + join(allowed),
                   [allowed](const Json& value) { return contains(allowed, canonical(value)); });
}

Rule minimum(const Json& argument) {
    return require("must be at least " + argument.dump(),
                   [least = argument.get<double>()](const Json& value) {
                       return !value.is_number() || value.get<double>() >= least;
                   });
}

Rule min_length(const Json& argument) {
    const auto least = argument.get<std::size_t>();
    return require(
        fmt::format("must be at least {} characters long", least),
        [least](const Json& value) { return !value.is_string() || length(value) >= least; });
}

Rule max_length(const Json& argument) {
    const auto most = argument.get<std::size_t>();
    return require(
        fmt::format("must be at most {} characters long", most),
        [most](const Json& value) { return !value.is_string() || length(value) <= most; });
}

Rule pattern(const Json& argument) {
    const auto text = argument.get<std::string>();
    return require("must match " + text, [regex = Regex(text)](const Json& value) {
        return !value.is_string() || regex.found_in(value.get_ref<const std::string&>());
    });
}

Rule min_items(const Json& argument) {
    const auto least = argument.get<std::size_t>();
    return require(fmt::format("must have at least {} items", least), [least](const Json& value) {
        return !value.is_array() || value.size() >= least;
    });
}

Rule unique_items(const Json& argument) {
    return require("must not hold an item twice",
                   [wanted = argument.get<bool>()](const Json& value) {
                       return !wanted || !value.is_array() ||
                              distinct(collect(value, canonical)).size() == value.size();
                   });
}

Rule items(const Json& argument) {
    return [schema = Schema(argument)](const Json& value) -> Outcome {
        for (std::size_t index = 0; value.is_array() && index < value.size(); ++index) {
            if (auto violation = schema.check(value[index])) {
                return within(fmt::format("[{}]", index), *violation);
            }
        }
        return std::nullopt;
    };
}

Rule required(const Json& argument) {
    return [names = argument.get<std::vector<std::string>>()](const Json& value) -> Outcome {
        for (const auto& name : names) {
            if (value.is_object() && !value.contains(name))
                return within(name, {"", "is required"});
        }
        return std::nullopt;
    };
}

/// The rule of "properties" and "additionalProperties", which only make sense together.
Rule members(const Json& properties, const Json& additional) {
    std::map<std::string, Schema> known;
    for (const auto& [name, schema] : properties.items()) known.emplace(name, schema);
    const Schema others(additional.is_object() ? additional : Json::object());
    return [known, others, closed = additional == false](const Json& value) -> Outcome {
        if (!value.is_object()) return std::nullopt;
        for (const auto& [name, member] : value.items()) {
            const auto found = known.find(name);
            if (found == known.end() && closed) return within(name, {"", "is not allowed"});
            const auto& schema = found == known.end() ? others : found->second;
            if (auto violation = schema.check(member)) return within(name, *violation);
        }
        return std::nullopt;
    };
}

auto match_counter(const Json& alternatives) {
    return [schemas = collect(alternatives, [](const Json& each) { return Schema(each); })](
               const Json& value) {
        return std::ranges::count_if(schemas, [&](auto& schema) { return !schema.check(value); });
    };
}

Rule any_of(const Json& argument) {
    return require("must match one of " + argument.dump(),
                   [matches = match_counter(argument)](auto& value) { return matches(value) > 0; });
}

Rule one_of(const Json& argument) {
    return require(
        "must match exactly one of " + argument.dump(),
        [matches = match_counter(argument)](auto& value) { return matches(value) == 1; });
}

/// In the order of checking, which puts the plainest complaint first.
constexpr auto KEYWORDS = std::to_array<std::pair<std::string_view, Rule (*)(const Json&)>>({
    {"type", type},
    {"enum", enumeration},
    {"minimum", minimum},
    {"minLength", min_length},
    {"maxLength", max_length},
    {"pattern", pattern},
    {"minItems", min_items},
    {"items", items},
    {"uniqueItems", unique_items},
    {"required", required},
    {"anyOf", any_of},
    {"oneOf", one_of},
});

}  // namespace

Schema::Schema(const Json& document) {
    for (const auto& [keyword, make_rule] : KEYWORDS) {
        if (document.contains(keyword)) rules_.push_back(make_rule(member(document, keyword)));
    }
    const auto member_keywords =
        document.count("properties") + document.count("additionalProperties");
    if (!document.is_object() || rules_.size() + member_keywords != document.size()) {
        throw std::invalid_argument("Unsupported schema: " + document.dump());
    }
    if (member_keywords > 0) {
        rules_.push_back(
            members(member(document, "properties"), member(document, "additionalProperties")));
    }
}

std::optional<Schema::Violation> Schema::check(const Json& value) const {
    for (const auto& rule : rules_) {
        if (auto violation = rule(value)) return violation;
    }
    return std::nullopt;
}

}  // namespace toolkit::json
