#include "zelvan_monitor/api/monitor_api/v1/schemas/backup_system_schemas.h"

#include "zelvan_client/api/schema_types.h"
#include "zelvan_monitor/backup_systems/backup_models.h"

namespace zelvan_monitor::backup_system_schemas {

using namespace zelvan_client::schema_types;

namespace {

const toolkit::Json domain_id = text_up_to(BackupSystems::domain_id_max_len);
const toolkit::Json hostname = text_up_to(BackupSystems::hostname_max_len);
const toolkit::Json password = text_up_to(BackupSystems::password_max_len);
const toolkit::Json kind{{"type", "integer"}, {"enum", BackupSystemEnum::values}};

}  // namespace

const toolkit::Json create_backup_system =
    body_of("backup_system", object_of({{"domain_id", domain_id},
                                        {"hostname", hostname},
                                        {"password", password},
                                        {"private_key", text},
                                        {"backup_system", kind}},
                                       {"domain_id", "hostname", "password", "private_key"}));

const toolkit::Json update_backup_system =
    body_of("backup_system", object_of({{"domain_id", domain_id},
                                        {"hostname", hostname},
                                        {"password", null_or(password)},
                                        {"private_key", null_or(text)},
                                        {"backup_system", kind}}));

}  // namespace zelvan_monitor::backup_system_schemas
