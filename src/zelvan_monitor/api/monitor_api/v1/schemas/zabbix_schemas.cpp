#include "zelvan_monitor/api/monitor_api/v1/schemas/zabbix_schemas.h"

#include "zelvan_client/api/schema_types.h"
#include "zelvan_monitor/zabbix/zabbix_account_model.h"

namespace zelvan_monitor::zabbix_schemas {

using namespace zelvan_client::schema_types;

const toolkit::Json setup_monitoring = object_of(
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

const toolkit::Json create_host = body_of(
    "host",
    with_one_of(
        {"instance_id", "hostname"},
        object_of({{"instance_id", server_id}, {"hostname", text}, {"templates", set_of("string")}},
                  {"templates"})));

const toolkit::Json update_host = body_of("host", body_of("templates", set_of("string")));

}  // namespace zelvan_monitor::zabbix_schemas
