#include "toolkit/lists.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/selfcheck/selfcheck_base.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using zelvan_client::ServiceType;

namespace {

class MetricsTest : public BaseMonitorTestCase {
public:
    void test_gnocchi_metrics() {
        check_is_admin_role();
        check_is_gnocchi_enabled();
        const auto start = toolkit::to_iso_text(toolkit::utc_now() - std::chrono::hours(1));
        const auto meters = CONF.CEILOMETER_METERS.texts();
        auto missing = toolkit::distinct(meters);
        for (const auto& resource : list_resources()) {
            for (const auto& [name, metric_id] : resource.at("metrics").items()) {
                if (toolkit::contains(meters, name) && has_measures(metric_id, start))
                    std::erase(missing, name);
            }
        }
        if (!missing.empty()) {
            fail_with_params(ServiceType::GNOCCHI, failed_meters_msg,
                             {{"meters", toolkit::join(missing)}});
        }
    }

private:
    toolkit::Json list_resources() {
        try {
            return gnocchi_client().resource.list();
        } catch (const zelvan_client::ClientException&) {
            fail(gnocchi_error_msg);
        } catch (const zelvan_client::ConnectFailure&) {
            fail_with_params(ServiceType::GNOCCHI, service_connection_msg);
        }
    }

    bool has_measures(const std::string& metric_id, const std::string& start) {
        try {
            return !gnocchi_client().metric.get_measures(metric_id, start).empty();
        } catch (const zelvan_client::ClientException&) {
            return false;
        }
    }

    static inline const auto failed_meters_msg =
        _("No recent data found for the following Gnocchi meters: {meters}. Please make sure that "
          "Gnocchi worker is running  and configured to collect required meters.");
    static inline const auto gnocchi_error_msg =
        _("Failed to get data from Gnocchi service. For more details please see Gnocchi logs.");
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    add_check(suite, &zelvan_monitor::MetricsTest::test_gnocchi_metrics, "test_gnocchi_metrics",
              "Check Gnocchi meters existence.\n\n"
              ":lang:ru Проверка наличия метрик в Gnocchi.");
}
