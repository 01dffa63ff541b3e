#pragma once

#include "zelvan_client/api/route_group.h"
#include "zelvan_monitor/core/db_managers.h"

namespace zelvan_monitor {

void add_backup_template_routes(zelvan_client::RouteGroup& api);

/// The answer that lists these templates, each with the servers that it is assigned to.
toolkit::http::Response list_templates(Query query);

}  // namespace zelvan_monitor
