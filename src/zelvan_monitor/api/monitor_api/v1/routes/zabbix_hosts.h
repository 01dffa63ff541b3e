#pragma once

// The handlers for monitored hosts. A host's technical name is a server's id or a DNS name.

#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/core/zabbix_rpc_client.h"

namespace zelvan_monitor {

Response create_host(Request& request, const ZabbixClient& zabbix);
Response get_host(Request& request, const ZabbixClient& zabbix);
Response update_host(Request& request, const ZabbixClient& zabbix);
Response delete_host(Request& request, const ZabbixClient& zabbix);

}  // namespace zelvan_monitor
