#pragma once

#include "toolkit/json/json.h"

namespace zelvan_monitor::server_backup_template_schemas {

extern const toolkit::Json assign_backup_templates;
extern const toolkit::Json unassign_backup_templates;

}  // namespace zelvan_monitor::server_backup_template_schemas
