#include "toolkit/yaml.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

namespace toolkit::yaml {
namespace {

OrderedJson convert_scalar(const YAML::Node& node) {
    const auto& text = node.Scalar();
    const bool unquoted = node.Tag() == "?";
    if (unquoted) {
        auto value = OrderedJson::parse(text, nullptr, /*allow_exceptions=*/false);
        if ((value.is_number() || value.is_boolean()) && value.dump() == text) return value;
    }
    return text;
}

OrderedJson convert(const YAML::Node& node, int depth) {
    // An alias can refer to the node that holds it.
    if (depth > json::MAX_DEPTH) throw ParseError("nested too deeply");
    OrderedJson value;
    if (node.IsScalar()) {
        value = convert_scalar(node);
    } else if (node.IsSequence()) {
        value = OrderedJson::array();
        for (const auto& item : node) value.push_back(convert(item, depth + 1));
    } else if (node.IsMap()) {
        value = OrderedJson::object();
        for (const auto& entry : node) {
            value[entry.first.as<std::string>()] = convert(entry.second, depth + 1);
        }
    }
    return value;
}

}  // namespace

OrderedJson parse(const std::string& text) {
    try {
        return convert(YAML::Load(text), 0);
    } catch (const YAML::Exception& error) {
        throw ParseError(fmt::format("not valid YAML at line {}, column {}", error.mark.line + 1,
                                     error.mark.column + 1));
    }
}

}  // namespace toolkit::yaml
