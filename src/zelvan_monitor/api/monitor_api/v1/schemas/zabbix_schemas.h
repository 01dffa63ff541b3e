#pragma once

#include "toolkit/json/json.h"

namespace zelvan_monitor::zabbix_schemas {

extern const toolkit::Json setup_monitoring;
extern const toolkit::Json create_host;
extern const toolkit::Json update_host;

}  // namespace zelvan_monitor::zabbix_schemas
