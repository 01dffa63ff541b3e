#pragma once

#include "zelvan_monitor/core/db_managers.h"
#include "zelvan_monitor/zabbix/zabbix_account_model.h"

namespace zelvan_monitor {

struct ZabbixManager : SoftDeleteDBManager<ZabbixManager, Zabbix> {
    /// Checks the lengths of the login and the password.
    static void validate_instance(const Zabbix& instance);
};

}  // namespace zelvan_monitor
