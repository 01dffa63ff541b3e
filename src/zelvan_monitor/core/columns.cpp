#include "zelvan_monitor/core/columns.h"

#include "zelvan_monitor/core/core_exceptions.h"
#include "zelvan_monitor/core/translation.h"

namespace zelvan_monitor {

using toolkit::DateTime;
using toolkit::fill;

sql::Value Plain::store(std::string_view column, const std::string& value) {
    if (sql::is_storable(value)) return value;
    throw ValueError(fill(_("Field {0} must be valid UTF-8 text without NUL characters."), column));
}

sql::Value Plain::store(std::string_view /*column*/, DateTime value) {
    return toolkit::to_sql_text(value);
}

void Plain::load(const sql::Field& field, DateTime& value) {
    const auto time = toolkit::parse_date_time(sql::to_text(field));
    if (!time) throw sql::Error("The database sent a malformed time.");
    value = *time;
}

}  // namespace zelvan_monitor
