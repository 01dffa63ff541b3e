#pragma once

#include <string>

#include "zelvan_client/helpers/db/columns.h"
#include "zelvan_monitor/core/base_model.h"

namespace zelvan_monitor {

/// Reads ZABBIX_PASSWORD_ENCRYPTION_KEY on first use.
const zelvan_client::EncryptedString& zabbix_password_type();

/// The Zabbix account of a project or of the whole cloud. A live row means: set up for monitoring.
struct Zabbix : BaseSoftTimestampModel {
    static constexpr std::string_view table_name = "zlv_zabbix";
    static constexpr std::size_t zabbix_user_login_max_len = 100;
    static constexpr std::size_t zabbix_user_password_max_len = 128;

    std::string zabbix_user_login;
    std::string zabbix_user_password;
    std::string object_id;  ///< A project's id, or "cloud".

    static constexpr std::tuple columns{
        Column{"zabbix_user_login", &Zabbix::zabbix_user_login},
        Column{"zabbix_user_password", &Zabbix::zabbix_user_password,
               Encrypted<zabbix_password_type>{}},
        Column{"object_id", &Zabbix::object_id},
    };
};

}  // namespace zelvan_monitor
