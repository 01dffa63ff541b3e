#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"

#include "zelvan_client/api/query.h"
#include "zelvan_client/os_clients/nova_client.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::http::Response;
using zelvan_client::jsonify;
using zelvan_client::Request;

Response availability(Request& /*request*/) {
    return jsonify({{"success", true}});
}

Query listing_query(const Request& request, sql::Criteria filters) {
    return {.filters = std::move(filters),
            .offset = int_from_string(request, "offset"),
            .limit = int_from_string(request, "limit"),
            .exclude_deleted = !bool_from_string(request, "read_deleted")};
}

zelvan_client::Server find_server(const Request& request, const std::string& instance_id,
                                  int status_if_missing) {
    try {
        return nova_client(*request.identity, request.token()).servers.get(instance_id);
    } catch (const zelvan_client::NotFound&) {
        throw zelvan_client::HTTPError(
            status_if_missing,
            fill(_("Instance %(instance_id)s is not found."), {{"instance_id", instance_id}}));
    }
}

}  // namespace zelvan_monitor
