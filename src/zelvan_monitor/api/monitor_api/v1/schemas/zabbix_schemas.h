#pragma once

#include "zelvan_client/api/schema_types.h"
#include "zelvan_monitor/zabbix/zabbix_account_model.h"

namespace zelvan_monitor::zabbix_schemas {

using namespace zelvan_client::schema_types;

inline const auto setup_monitoring = object_of(
    {
        {"object_id",
         {{"type", "string"}, {"minLength", 1}, {"maxLength", 64}, {"pattern", "^[a-zA-Z0-9-]*$"}}},
        {"zabbix_user_login",
         {{"type", "string"}, {"minLength", 1}, {"maxLength", Zabbix::zabbix_user_login_max_len}}},
        {"zabbix_user_password",
         {{"type", "string"},
          {"minLength", 1},
          {"maxLength", Zabbix::zabbix_user_password_max_len}}},
    },
    {"object_id", "zabbix_user_login", "zabbix_user_password"});

inline const auto create_host = body_of(
    "host",
    with_one_of(
        {"instance_id", "hostname"},
        object_of({{"instance_id", server_id}, {"hostname", text}, {"templates", set_of("string")}},
                  {"templates"})));

inline const auto update_host = body_of("host", body_of("templates", set_of("string")));

}  // namespace zelvan_monitor::zabbix_schemas
