#pragma once

// Fragments of JSON Schema that the platform's APIs share.

#include <string>
#include <vector>

#include "toolkit/json/json.h"

namespace zelvan_client::schema_types {

inline const toolkit::Json null_type{{"type", "null"}};
inline const toolkit::Json text{{"type", "string"}};
inline const toolkit::Json non_negative_integer{{"type", "integer"}, {"minimum", 0}};
inline const toolkit::Json server_id{{"type", "string"}, {"minLength", 1}, {"maxLength", 36}};

inline toolkit::Json text_up_to(std::size_t max_length) {
    return {{"type", "string"}, {"maxLength", max_length}};
}

inline toolkit::Json null_or(const toolkit::Json& schema) {
    return {{"anyOf", {null_type, schema}}};
}

/// A list of at least one item of a type, all different.
inline toolkit::Json set_of(std::string_view type) {
    return {{"type", "array"}, {"items", {{"type", type}}}, {"minItems", 1}, {"uniqueItems", true}};
}

/// An object with these members and no others.
inline toolkit::Json object_of(const toolkit::Json::object_t& properties,
                               std::initializer_list<std::string> required = {}) {
    return {{"type", "object"},
            {"properties", properties},
            {"required", required},
            {"additionalProperties", false}};
}

/// An object that consists of one member.
inline toolkit::Json body_of(const std::string& name, const toolkit::Json& schema) {
    return object_of({{name, schema}}, {name});
}

/// Makes an object need exactly one of the named members.
inline toolkit::Json with_one_of(std::initializer_list<std::string> names, toolkit::Json object) {
    for (const auto& name : names)
        object["oneOf"].push_back({{"required", toolkit::Json::array({name})}});
    return object;
}

}  // namespace zelvan_client::schema_types
