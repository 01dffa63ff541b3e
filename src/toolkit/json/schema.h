#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/json/json.h"

namespace toolkit::json {

/// A compiled JSON Schema (draft 4) with the keywords type, enum, minimum, minLength, maxLength,
/// pattern, items, minItems, uniqueItems, properties, required, additionalProperties, anyOf and
/// oneOf. It may be used by several threads at once.
class Schema {
public:
    struct Violation {
        std::string path;     ///< Such as "host.templates[2]"; empty for the value as a whole.
        std::string problem;  ///< Such as "must be of type string". It never quotes a value.
    };
    using Rule = std::function<std::optional<Violation>(const Json&)>;

    /// Throws std::invalid_argument for any other keyword, so that none is silently ignored.
    explicit Schema(const Json& document);

    /// The first violation, or nothing when `value` matches.
    std::optional<Violation> check(const Json& value) const;

private:
    std::vector<Rule> rules_;
};

}  // namespace toolkit::json
