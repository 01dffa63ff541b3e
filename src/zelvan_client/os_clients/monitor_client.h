#pragma once

#include <memory>
#include <string>

#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/session.h"

namespace zelvan_client {

/// A client of the monitor service's API. A request that was turned down for good is a
/// ClientException; one that may succeed later is a ConnectFailure.
class MonitorClient {
public:
    MonitorClient(std::shared_ptr<Session> session, std::string service_type);

    toolkit::Json info() const;
    void zabbix_hosts_delete(std::string_view hostname) const;

private:
    toolkit::http::Response send(std::string method, const std::string& path) const;

    std::shared_ptr<Session> session_;
    std::string service_type_;
};

/// Finds the service in the catalogue under KEYSTONE.MONITOR_SERVICE_TYPE.
MonitorClient get_monitor_client(const Config& conf, std::shared_ptr<Session> session);

}  // namespace zelvan_client
