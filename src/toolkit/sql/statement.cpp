#include "toolkit/sql/statement.h"

#include "toolkit/text.h"
#include "toolkit/utf8.h"

namespace toolkit::sql {

std::int64_t to_integer(const Field& field) {
    if (const auto* integer = std::get_if<std::int64_t>(&field)) return *integer;
    if (std::holds_alternative<Null>(field)) return 0;
    if (const auto integer = parse_integer(to_text(field))) return *integer;
    throw Error("The database sent text where an integer belongs.");
}

std::string_view to_text(const Field& field) {
    if (const auto* text = std::get_if<std::string_view>(&field)) return *text;
    if (std::holds_alternative<Null>(field)) return "";
    throw Error("The database sent an integer where text belongs.");
}

bool is_storable(std::string_view text) {
    return text.find('\0') == std::string_view::npos && utf8::decode(text).has_value();
}

}  // namespace toolkit::sql
