#include "zelvan_monitor/zabbix/zabbix_account_manager.h"

#include "toolkit/utf8.h"
#include "zelvan_monitor/core/translation.h"

namespace zelvan_monitor {

using toolkit::fill;

void ZabbixManager::validate_instance(const Zabbix& instance) {
    std::vector<std::string> validation_messages;
    const auto limit = [&](const std::string& value, std::size_t max_len,
                           const std::string& message) {
        if (toolkit::utf8::length(value) > max_len)
            validation_messages.push_back(fill(message, max_len));
    };
    limit(instance.zabbix_user_login, Zabbix::zabbix_user_login_max_len,
          _("Zabbix login must be less than or equal {} characters long"));
    limit(instance.zabbix_user_password, Zabbix::zabbix_user_password_max_len,
          _("Zabbix password must be less than or equal {} characters long"));
    reject_if_any(validation_messages);
}

}  // namespace zelvan_monitor
