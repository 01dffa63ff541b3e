#include "zelvan_monitor/api/monitor_api/v1/schemas/backup_template_schemas.h"

#include "zelvan_client/api/schema_types.h"

namespace zelvan_monitor::backup_template_schemas {

using namespace zelvan_client::schema_types;

const toolkit::Json create_template =
    body_of("backup_template", object_of({{"domain_id", text},
                                          {"name", text},
                                          {"description", text},
                                          {"level", non_negative_integer},
                                          {"job_defs", text},
                                          {"file_set", text},
                                          {"schedule", text}},
                                         {"domain_id", "name", "description", "level"}));

}  // namespace zelvan_monitor::backup_template_schemas
