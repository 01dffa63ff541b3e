#include "zelvan_client/functional/base.h"

#include "toolkit/lists.h"
#include "toolkit/os/files.h"
#include "toolkit/os/process.h"
#include "toolkit/text.h"

namespace zelvan_client {
namespace {

constexpr std::chrono::seconds SYSTEMCTL_TIMEOUT{30};

}  // namespace

void BaseClientTestCase::fail_with_params(std::string_view service, std::string_view message,
                                          toolkit::NamedValues values) {
    fail(fmt::format("{}: {}", service, toolkit::fill(message, values)));
}

const KeystoneClient& BaseClientTestCase::keystone_client() {
    if (!keystone_client_) keystone_client_ = get_admin_keystone_client(config, /*domain=*/false);
    return *keystone_client_;
}

MonitorClient BaseClientTestCase::monitor_client() {
    return get_monitor_client(config, keystone_client().session);
}

void BaseClientTestCase::check_service_registration(const std::string& service_type) {
    try {
        keystone_client().session->endpoint(service_type);
    } catch (const EndpointNotFound&) {
        fail_with_params(service_type, endpoint_error_msg);
    }
}

void BaseClientTestCase::check_is_admin_role() {
    assert_true(keystone_client().session->identity()->is_admin(),
                "The account in KEYSTONE lacks the role admin on its project. Please grant it.");
}

std::vector<std::string> BaseClientTestCase::parse_conf_services(
    const std::filesystem::path& directory) {
    // PREFIX/lib/some_package has the units PREFIX/lib/systemd/system/some-package-*.service.
    const auto pattern = toolkit::replace_all(directory.filename(), "_", "-") + "-*.service";
    const auto units = directory.parent_path() / "systemd/system";
    return toolkit::collect(toolkit::list_directory(units, pattern),
                            [](const auto& unit) { return unit.filename().string(); });
}

void BaseClientTestCase::check_systemctl_services(const std::vector<std::string>& service_names) {
    assert_false(service_names.empty(),
                 "No systemd units are installed. Please install the package again.");
    auto inactive = service_names;
    std::erase_if(inactive, [](const std::string& name) {
        return toolkit::run_succeeds({"systemctl", "is-active", name}, SYSTEMCTL_TIMEOUT);
    });
    assert_true(inactive.empty(),
                fmt::format("These services are not active: {}. Please start them with systemctl.",
                            toolkit::join(inactive)));
}

}  // namespace zelvan_client
