#pragma once

// The handlers for monitored hosts. A host's technical name is a server's id or a DNS name.

#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/core/zabbix_rpc_client.h"

namespace zelvan_monitor {

toolkit::http::Response create_host(zelvan_client::Request& request, const ZabbixClient& zabbix);
toolkit::http::Response get_host(zelvan_client::Request& request, const ZabbixClient& zabbix);
toolkit::http::Response update_host(zelvan_client::Request& request, const ZabbixClient& zabbix);
toolkit::http::Response delete_host(zelvan_client::Request& request, const ZabbixClient& zabbix);

}  // namespace zelvan_monitor
