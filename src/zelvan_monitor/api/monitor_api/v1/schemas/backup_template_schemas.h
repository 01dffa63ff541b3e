#pragma once

#include "zelvan_client/api/schema_types.h"

namespace zelvan_monitor::backup_template_schemas {

using namespace zelvan_client::schema_types;

/// Lengths and the level's value are left to the table's validators.
inline const auto create_template =
    body_of("backup_template", object_of({{"domain_id", text},
                                          {"name", text},
                                          {"description", text},
                                          {"level", non_negative_integer},
                                          {"job_defs", text},
                                          {"file_set", text},
                                          {"schedule", text}},
                                         {"domain_id", "name", "description", "level"}));

}  // namespace zelvan_monitor::backup_template_schemas
