#pragma once

#include "zelvan_client/api/route_group.h"

namespace zelvan_monitor {

/// Every route of version 1, under /v1. docs/api.md describes them.
const zelvan_client::RouteGroup& api();

}  // namespace zelvan_monitor
