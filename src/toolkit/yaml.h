#pragma once

#include <stdexcept>
#include <string>

#include "toolkit/json/json.h"

namespace toolkit::yaml {

/// Gives the place of the fault and never quotes the text around it.
struct ParseError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// The data of one YAML document; null for an empty one. An unquoted scalar becomes a number or
/// a truth value only where that loses nothing of its spelling, so the password 0123 stays text.
OrderedJson parse(const std::string& text);

}  // namespace toolkit::yaml
