#pragma once

#include <vector>

#include "zelvan_client/api/route_group.h"

namespace zelvan_monitor {

void add_backup_template_routes(zelvan_client::RouteGroup& api);

/// Adds "assigned_servers" to each template's answer form: the server of each live assignment,
/// oldest first. One query serves them all.
void populate_templates(std::vector<toolkit::OrderedJson>& templates);

}  // namespace zelvan_monitor
