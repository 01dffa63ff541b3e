#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_api_routes.h"

#include "zelvan_client/api/wrappers.h"
#include "zelvan_monitor/api/api_support.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_hosts.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_projects.h"
#include "zelvan_monitor/api/monitor_api/v1/schemas/zabbix_schemas.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::http::Method;
using toolkit::http::Response;
using zelvan_client::Request;
using zelvan_client::RouteGroup;

namespace {

constexpr auto ENABLE_ZABBIX_PARAM = "ENABLE_ZABBIX_MONITORING";
constexpr std::chrono::seconds PROBE_TIMEOUT{10};

Response zabbix_availability(Request& request, const ZabbixClient& /*zabbix*/) {
    return availability(request);
}

}  // namespace

void add_zabbix_routes(RouteGroup& api) {
    using namespace zelvan_client;
    namespace schemas = zabbix_schemas;
    const auto gate = check_availability(CONF, ENABLE_ZABBIX_PARAM);

    // The guards refuse in the order written. The order differs between routes on purpose, since
    // callers see which refusal comes first: keep each route's as it stands.
    api.route("/zabbix/availability", {Method::Get}, {gate},
              add_zabbix_client(zabbix_availability, PROBE_TIMEOUT));
    api.route("/zabbix/actions/setup_monitoring", {Method::Post},
              {validate(schemas::setup_monitoring), response(204), gate},
              add_zabbix_client(setup_monitoring));
    api.route("/zabbix/templates/", {Method::Get}, {gate}, add_zabbix_client(get_templates));
    api.route("/zabbix/hosts/", {Method::Post},
              {response(201), validate(schemas::create_host), gate},
              add_zabbix_client(create_host));
    api.route("/zabbix/hosts/<host>", {Method::Get}, {gate}, add_zabbix_client(get_host));
    api.route("/zabbix/hosts/<host>", {Method::Put},
              {validate(schemas::update_host), response(200), gate},
              add_zabbix_client(update_host));
    api.route("/zabbix/hosts/<host>", {Method::Delete}, {response(204), gate},
              add_zabbix_client(delete_host));
}

}  // namespace zelvan_monitor
