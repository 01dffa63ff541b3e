#include "zelvan_monitor/api/monitor_api/v1/routes/info_route.h"

#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/core/package_info.h"

namespace zelvan_monitor {

using toolkit::http::Method;
using toolkit::http::Response;
using zelvan_client::jsonify;
using zelvan_client::Request;
using zelvan_client::RouteGroup;

namespace {

Response info(Request& /*request*/) {
    return jsonify({{"info", {{"version", toolkit::json::or_null(get_version())}}}});
}

}  // namespace

void add_info_route(RouteGroup& api) {
    api.route("/info", {Method::Get}, {}, info);
}

}  // namespace zelvan_monitor
