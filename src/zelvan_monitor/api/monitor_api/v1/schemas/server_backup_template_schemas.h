#pragma once

#include "zelvan_client/api/schema_types.h"

namespace zelvan_monitor::server_backup_template_schemas {

using namespace zelvan_client::schema_types;

inline const auto assign_backup_templates = body_of("template_ids", set_of("number"));
inline const auto unassign_backup_templates = body_of("template_ids", set_of("number"));

}  // namespace zelvan_monitor::server_backup_template_schemas
