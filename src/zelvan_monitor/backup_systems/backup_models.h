#pragma once

#include <optional>
#include <string>

#include "toolkit/json/json.h"
#include "zelvan_client/helpers/db/columns.h"
#include "zelvan_monitor/backup_systems/backup_enums.h"
#include "zelvan_monitor/core/base_model.h"
#include "zelvan_monitor/core/model_validators.h"

namespace zelvan_monitor {

/// A pattern for a domain's backup jobs. It names resources that the director has.
struct BackupTemplates : BaseSoftTimestampModel {
    static constexpr std::string_view table_name = "backup_templates";
    static constexpr std::size_t domain_id_max_len = 256;
    static constexpr std::size_t name_max_len = 100;
    static constexpr std::size_t job_defs_max_len = 256;
    static constexpr std::size_t file_set_max_len = 256;
    static constexpr std::size_t schedule_max_len = 256;

    std::string domain_id;
    std::string name;
    std::string description;
    std::int64_t level = LevelsEnum::INCREMENTAL;
    std::optional<std::string> job_defs;
    std::optional<std::string> file_set;
    std::optional<std::string> schedule;

    toolkit::OrderedJson to_dict() const;

    static const Validators<BackupTemplates> validators;
    static constexpr std::tuple columns{
        Column{"domain_id", &BackupTemplates::domain_id},
        Column{"name", &BackupTemplates::name},
        Column{"description", &BackupTemplates::description},
        Column{"level", &BackupTemplates::level},
        Column{"job_defs", &BackupTemplates::job_defs},
        Column{"file_set", &BackupTemplates::file_set},
        Column{"schedule", &BackupTemplates::schedule},
    };
};

/// The assignment of a template to a server. Several live rows of one pair count as one.
struct ServerBackupTemplates : BaseSoftTimestampModel {
    static constexpr std::string_view table_name = "server_backup_templates";
    static constexpr std::size_t instance_id_max_len = 36;

    std::string instance_id;
    std::int64_t backup_templates_id = 0;

    static const Validators<ServerBackupTemplates> validators;
    static constexpr std::tuple columns{
        Column{"instance_id", &ServerBackupTemplates::instance_id},
        Column{"backup_templates_id", &ServerBackupTemplates::backup_templates_id}.references(
            BackupTemplates::table_name),
    };
};

/// Reads BACKUP_PRIVATE_KEY_ENCRYPTION_KEY on first use.
const zelvan_client::EncryptedText& private_key_type();

/// The director host that serves a domain's templates.
struct BackupSystems : BaseSoftTimestampModel {
    static constexpr std::string_view table_name = "backup_systems";
    static constexpr std::size_t domain_id_max_len = 256;
    static constexpr std::size_t hostname_max_len = 50;
    static constexpr std::size_t password_max_len = 50;

    std::string domain_id;
    std::string hostname;
    std::string _password;    ///< Use the two accessors.
    std::string private_key;  ///< With which the service logs in to the host.
    std::int64_t backup_system = BackupSystemEnum::BAREOS;

    /// The clients' password as Bareos wants it: an MD5 digest in hexadecimal.
    const std::string& password() const { return _password; }
    void set_password(std::string_view plain);

    /// Has neither the password nor the key.
    toolkit::OrderedJson to_dict() const;

    static const Validators<BackupSystems> validators;
    static constexpr std::tuple columns{
        Column{"domain_id", &BackupSystems::domain_id},
        Column{"hostname", &BackupSystems::hostname},
        Column{"password", &BackupSystems::_password},
        Column{"private_key", &BackupSystems::private_key, Encrypted<private_key_type>{}},
        Column{"backup_system", &BackupSystems::backup_system},
    };
};

}  // namespace zelvan_monitor
