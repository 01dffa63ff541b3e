#include "zelvan_monitor/api/monitor_api/v1/api.h"

#include "zelvan_monitor/api/monitor_api/v1/routes/backup_system_routes.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/backup_template_routes.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/info_route.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/server_backup_template_routes.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_api_routes.h"

namespace zelvan_monitor {

const zelvan_client::RouteGroup& api() {
    static const auto routes = [] {
        zelvan_client::RouteGroup group("/v1");
        add_info_route(group);
        add_zabbix_routes(group);
        add_backup_system_routes(group);
        add_backup_template_routes(group);
        add_server_backup_template_routes(group);
        return group;
    }();
    return routes;
}

}  // namespace zelvan_monitor
