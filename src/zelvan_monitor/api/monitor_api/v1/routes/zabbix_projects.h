#pragma once

// The handlers that set a project up for monitoring and show what it can use.

#include <optional>
#include <string>

#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/core/zabbix_rpc_client.h"

namespace zelvan_monitor {

toolkit::http::Response setup_monitoring(zelvan_client::Request& request,
                                         const ZabbixClient& zabbix);
toolkit::http::Response get_templates(zelvan_client::Request& request, const ZabbixClient& zabbix);

/// Throws HTTPBadRequest unless the project has been set up.
void require_monitoring(const std::string& project_id);

/// The id of the host group of that name, if the service's account can see one.
std::optional<toolkit::OrderedJson> find_host_group(const ZabbixClient& zabbix,
                                                    const std::string& name);

}  // namespace zelvan_monitor
