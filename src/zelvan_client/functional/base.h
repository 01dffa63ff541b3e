#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/checks/test_case.h"
#include "toolkit/fill.h"
#include "zelvan_client/os_clients/keystone_client.h"
#include "zelvan_client/os_clients/monitor_client.h"

namespace zelvan_client {

/// The services that a check can blame, by the names that the operator knows.
struct ServiceType {
    static constexpr auto GNOCCHI = "Gnocchi";
    static constexpr auto DB = "Database";
    static constexpr auto ZABBIX = "Zabbix";
    static constexpr auto MONITOR_API = "Monitor API";
};

/// The base of the checks that talk to the cloud with a service's own account.
class BaseClientTestCase : public toolkit::checks::TestCase {
public:
    static constexpr auto endpoint_error_msg =
        "The service has no endpoint in the Keystone catalogue. Please register it.";
    static constexpr auto service_connection_msg =
        "Unable to connect to the service. Please check that it is running and that its address "
        "and account are configured.";
    static constexpr auto api_request_failure_msg =
        "A request to {0} failed. Please check that the service is running and see its log.";

    explicit BaseClientTestCase(const Config& conf) : config(conf) {}

    /// Fails with "SERVICE: MESSAGE", the message's named placeholders filled from `values`.
    [[noreturn]] static void fail_with_params(std::string_view service, std::string_view message,
                                              toolkit::NamedValues values = {});

    /// Logs in on first use.
    const KeystoneClient& keystone_client();
    MonitorClient monitor_client();

    void check_service_registration(const std::string& service_type);
    void check_is_admin_role();

    /// The names of the systemd units that were installed with the package in `directory`.
    static std::vector<std::string> parse_conf_services(const std::filesystem::path& directory);
    static void check_systemctl_services(const std::vector<std::string>& service_names);

protected:
    const Config& config;

private:
    std::optional<KeystoneClient> keystone_client_;
};

}  // namespace zelvan_client
