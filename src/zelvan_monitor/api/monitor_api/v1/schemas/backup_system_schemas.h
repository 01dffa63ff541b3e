#pragma once

#include "zelvan_client/api/schema_types.h"
#include "zelvan_monitor/backup_systems/backup_models.h"

namespace zelvan_monitor::backup_system_schemas {

using namespace zelvan_client::schema_types;

inline const auto domain_id = text_up_to(BackupSystems::domain_id_max_len);
inline const auto hostname = text_up_to(BackupSystems::hostname_max_len);
inline const auto password = text_up_to(BackupSystems::password_max_len);
inline const toolkit::Json kind{{"type", "integer"}, {"enum", BackupSystemEnum::values}};

inline const auto create_backup_system =
    body_of("backup_system", object_of({{"domain_id", domain_id},
                                        {"hostname", hostname},
                                        {"password", password},
                                        {"private_key", text},
                                        {"backup_system", kind}},
                                       {"domain_id", "hostname", "password", "private_key"}));

inline const auto update_backup_system =
    body_of("backup_system", object_of({{"domain_id", domain_id},
                                        {"hostname", hostname},
                                        {"password", null_or(password)},
                                        {"private_key", null_or(text)},
                                        {"backup_system", kind}}));

}  // namespace zelvan_monitor::backup_system_schemas
