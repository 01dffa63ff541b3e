#pragma once

#include "zelvan_client/api/route_group.h"

namespace zelvan_monitor {

void add_server_backup_template_routes(zelvan_client::RouteGroup& api);

}  // namespace zelvan_monitor
