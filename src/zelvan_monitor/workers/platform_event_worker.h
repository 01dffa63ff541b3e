#pragma once

namespace zelvan_monitor::platform_event_worker {

/// Removes the Zabbix host of each node that the platform deletes, until the process is asked to
/// stop. It goes through this service's own API, so the deletion is audited like any other.
void start_listener();

}  // namespace zelvan_monitor::platform_event_worker
