#pragma once

// A validator is given a field's value and name. It returns a translated message, or the empty
// text when the value is acceptable.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvan_monitor/core/columns.h"

namespace zelvan_monitor {

template <class T>
using Validator = std::function<std::string(const T& value, std::string_view field_name)>;

/// Accepts more than `field_min` and at most `field_max` characters.
Validator<std::string> fits_limit(std::size_t field_min, std::size_t field_max);

Validator<std::int64_t> is_in(std::span<const std::int64_t> items);

/// Asks Keystone each time. A failure to do so is thrown.
std::string domain_id_exists(const std::string& value, std::string_view field_name);

/// Accepts 32 hexadecimal digits, plain or grouped 8-4-4-4-12.
std::string is_uuid_like(const std::string& value, std::string_view field_name);

/// A row type's `validators`: one `field` for each field that has any.
template <class Model>
using Validators = std::vector<std::function<std::string(const Model&)>>;

/// Runs the validators of a member until one objects. A member without a value is not validated.
template <auto member>
auto field(auto... given) {
    return [... validators = std::move(given)](const auto& row) {
        std::string message;
        // A member that is optional already is not wrapped a second time.
        if (const std::optional value = row.*member) {
            std::ignore = ((message = validators(*value, column<member>.name)).empty() && ...);
        }
        return message;
    };
}

}  // namespace zelvan_monitor
