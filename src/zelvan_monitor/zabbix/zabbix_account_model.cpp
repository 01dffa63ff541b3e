#include "zelvan_monitor/zabbix/zabbix_account_model.h"

#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

const zelvan_client::EncryptedString& zabbix_password_type() {
    static const zelvan_client::EncryptedString type(CONF.ZABBIX_PASSWORD_ENCRYPTION_KEY,
                                                     /*length=*/255);
    return type;
}

}  // namespace zelvan_monitor
