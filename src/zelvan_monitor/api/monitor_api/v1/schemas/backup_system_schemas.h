#pragma once

#include "toolkit/json/json.h"

namespace zelvan_monitor::backup_system_schemas {

extern const toolkit::Json create_backup_system;
extern const toolkit::Json update_backup_system;

}  // namespace zelvan_monitor::backup_system_schemas
