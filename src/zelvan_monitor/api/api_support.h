#pragma once

// What routes need from outside. The listeners and the self-checks use it too, and then meet its
// HTTP errors as ordinary exceptions, whose log records they write themselves.

#include <chrono>
#include <functional>

#include "zelvan_client/api/exceptions.h"
#include "zelvan_client/api/request.h"
#include "zelvan_monitor/backup_systems/backup_models.h"
#include "zelvan_monitor/core/zabbix_rpc_client.h"

namespace zelvan_monitor {

/// Logs in with the service's account. A failure becomes HTTPBadRequest, which carries the
/// failure's own text for the log.
ZabbixClient get_zabbix_client(ZabbixTimeout timeout = std::nullopt);

/// Makes a handler that logs in to Zabbix anew for each request.
zelvan_client::Handler add_zabbix_client(
    std::function<toolkit::http::Response(zelvan_client::Request&, const ZabbixClient&)> handler,
    ZabbixTimeout timeout = std::nullopt);

/// Tells a caller that a 400 is Zabbix's fault, so that the same request may succeed later.
inline const toolkit::http::Fields TRY_AGAIN_LATER{{"Retry-After", "15"}};

/// The first live backup system of the template's domain, or HTTPNotFound.
BackupSystems get_backup_system(const BackupTemplates& backup_template);

/// A query term for what happened in the last `hours`.
toolkit::OrderedJson get_timestamp_filter(std::chrono::hours hours = std::chrono::hours(1));

}  // namespace zelvan_monitor
