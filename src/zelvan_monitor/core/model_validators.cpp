#include "zelvan_monitor/core/model_validators.h"

#include "toolkit/lists.h"
#include "toolkit/regex.h"
#include "toolkit/utf8.h"
#include "zelvan_client/os_clients/keystone_client.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::fill;

namespace {

const auto DOMAIN_NOT_FOUND_MSG = _("Domain with id %s is not found.");
const auto NOT_UUID_MSG = _("\"%s\" is not valid UUID.");

zelvan_client::KeystoneClient admin_keystone_client() {
    try {
        return get_admin_keystone_client(CONF);
    } catch (const zelvan_client::KSUnauthorized&) {
        // The account may have its role only on the project.
        return get_admin_keystone_client(CONF, /*domain=*/false);
    }
}

}  // namespace

Validator<std::string> fits_limit(std::size_t field_min, std::size_t field_max) {
    return [=](const std::string& value, std::string_view field_name) -> std::string {
        const auto length = toolkit::utf8::length(value);
        if (field_min < length && length <= field_max) return "";
        return fill(_("Field {0} must be less than or equal {1} characters long."), field_name,
                    field_max);
    };
}

Validator<std::int64_t> is_in(std::span<const std::int64_t> items) {
    return [allowed = std::vector(items.begin(), items.end())](
               std::int64_t value, std::string_view field_name) -> std::string {
        if (toolkit::contains(allowed, value)) return "";
        return fill(_("Field {0} must be one of the following values: {1}."), field_name,
                    toolkit::join(allowed));
    };
}

std::string domain_id_exists(const std::string& value, std::string_view /*field_name*/) {
    const auto keystone = admin_keystone_client();
    try {
        keystone.domains.get(value);
        return "";
    } catch (const zelvan_client::KSNotFound&) {
        return fill(DOMAIN_NOT_FOUND_MSG, value);
    }
}

std::string is_uuid_like(const std::string& value, std::string_view /*field_name*/) {
    static const toolkit::Regex uuid(
        "^(?:[[:xdigit:]]{32}|[[:xdigit:]]{8}(?:-[[:xdigit:]]{4}){3}-[[:xdigit:]]{12})$");
    return uuid.found_in(value) ? "" : fill(NOT_UUID_MSG, value);
}

}  // namespace zelvan_monitor
