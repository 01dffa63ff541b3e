#include "zelvan_monitor/api/api_support.h"

#include "toolkit/log/logger.h"
#include "zelvan_monitor/backup_systems/backup_managers.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::OrderedJson;

namespace {

constexpr toolkit::log::Logger logger("zelvan_monitor.api.api_support");

const auto ZABBIX_CONNECTION_FAIL_MSG = _("Unable to connect to Zabbix.");

zelvan_client::HTTPBadRequest login_failure(toolkit::log::Level level,
                                            const std::exception& cause) {
    return {{logger, level, cause.what()}, ZABBIX_CONNECTION_FAIL_MSG, TRY_AGAIN_LATER};
}

}  // namespace

ZabbixClient get_zabbix_client(ZabbixTimeout timeout) {
    try {
        return {get_zabbix_url(CONF), CONF.ZABBIX["ADMIN_USER"].text(),
                CONF.ZABBIX["PASSWORD"].text(), timeout};
    } catch (const ZabbixConnectionError& error) {
        throw login_failure(toolkit::log::Level::Error, error);
    } catch (const ZabbixClientException& error) {
        throw login_failure(toolkit::log::Level::Critical, error);
    }
}

zelvan_client::Handler add_zabbix_client(
    std::function<toolkit::http::Response(zelvan_client::Request&, const ZabbixClient&)> handler,
    ZabbixTimeout timeout) {
    return [handler = std::move(handler), timeout](zelvan_client::Request& request) {
        return handler(request, get_zabbix_client(timeout));
    };
}

BackupSystems get_backup_system(const BackupTemplates& backup_template) {
    const auto& domain_id = backup_template.domain_id;
    const auto systems =
        BackupSystemsManager::get_many(where(column<&BackupSystems::domain_id> == domain_id));
    if (systems.empty()) {
        throw zelvan_client::HTTPNotFound(
            fill(_("Unable to find backup system. Domain ID: %s."), domain_id));
    }
    return systems.front();
}

OrderedJson get_timestamp_filter(std::chrono::hours hours) {
    return {{"field", "timestamp"},
            {"op", "ge"},
            {"value", toolkit::to_iso_text(toolkit::utc_now() - hours)}};
}

}  // namespace zelvan_monitor
