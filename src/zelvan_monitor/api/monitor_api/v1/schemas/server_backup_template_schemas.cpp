#include "zelvan_monitor/api/monitor_api/v1/schemas/server_backup_template_schemas.h"

#include "zelvan_client/api/schema_types.h"

namespace zelvan_monitor::server_backup_template_schemas {

using namespace zelvan_client::schema_types;

const toolkit::Json assign_backup_templates = body_of("template_ids", set_of("number"));
const toolkit::Json unassign_backup_templates = body_of("template_ids", set_of("number"));

}  // namespace zelvan_monitor::server_backup_template_schemas
