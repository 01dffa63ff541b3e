#pragma once

#include "toolkit/json/json.h"

namespace zelvan_monitor::backup_template_schemas {

/// Lengths and the level's value are left to the table's validators.
extern const toolkit::Json create_template;

}  // namespace zelvan_monitor::backup_template_schemas
