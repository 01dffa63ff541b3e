#include "zelvan_monitor/backup_systems/backup_models.h"

#include "toolkit/crypto.h"
#include "toolkit/encoding.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

const Validators<BackupTemplates> BackupTemplates::validators{
    field<&BackupTemplates::domain_id>(domain_id_exists),
    field<&BackupTemplates::name>(fits_limit(0, name_max_len)),
    field<&BackupTemplates::level>(is_in(LevelsEnum::values)),
    field<&BackupTemplates::job_defs>(fits_limit(0, job_defs_max_len)),
    field<&BackupTemplates::file_set>(fits_limit(0, file_set_max_len)),
    field<&BackupTemplates::schedule>(fits_limit(0, schedule_max_len)),
};

toolkit::OrderedJson BackupTemplates::to_dict() const {
    using toolkit::json::or_null;
    return toolkit::json::object({{"id", id},
                                  {"name", name},
                                  {"domain_id", domain_id},
                                  {"description", description},
                                  {"level", level},
                                  {"job_defs", or_null(job_defs)},
                                  {"file_set", or_null(file_set)},
                                  {"schedule", or_null(schedule)}});
}

const Validators<ServerBackupTemplates> ServerBackupTemplates::validators{
    field<&ServerBackupTemplates::instance_id>(fits_limit(0, instance_id_max_len)),
};

const zelvan_client::EncryptedText& private_key_type() {
    static const zelvan_client::EncryptedText type(CONF.BACKUP_PRIVATE_KEY_ENCRYPTION_KEY);
    return type;
}

const Validators<BackupSystems> BackupSystems::validators{
    field<&BackupSystems::domain_id>(domain_id_exists),
    field<&BackupSystems::hostname>(fits_limit(0, hostname_max_len)),
    field<&BackupSystems::_password>(fits_limit(0, password_max_len)),
    field<&BackupSystems::backup_system>(is_in(BackupSystemEnum::values)),
};

void BackupSystems::set_password(std::string_view plain) {
    _password = toolkit::to_hex(toolkit::crypto::md5(plain));
}

toolkit::OrderedJson BackupSystems::to_dict() const {
    return toolkit::json::object({{"id", id},
                                  {"domain_id", domain_id},
                                  {"hostname", hostname},
                                  {"backup_system", backup_system}});
}

}  // namespace zelvan_monitor
