#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_projects.h"

#include "toolkit/log/logger.h"
#include "zelvan_client/journal/constants.h"
#include "zelvan_monitor/settings.h"
#include "zelvan_monitor/zabbix/zabbix_account_manager.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::OrderedJson;
using toolkit::http::Response;
using zelvan_client::HTTPBadRequest;
using zelvan_client::HTTPConflict;
using zelvan_client::jsonify;
using zelvan_client::Request;

namespace {

using toolkit::json::member;
using toolkit::log::Level;

constexpr toolkit::log::Logger logger("zelvan_monitor.api.monitor_api.v1.routes.zabbix_projects");

constexpr auto WHOLE_CLOUD = "cloud";
constexpr int READ_PERMISSION = 2;
constexpr std::string_view ROLE_IS_MISSING = R"(the parameter "roleid" is missing)";

const auto PROJECT_NOT_CONFIGURATION_MSG =
    _("Project \"%(project_id)s\" is not configured for monitoring.");

std::vector<Zabbix> accounts_of(const std::string& object_id) {
    return bad_request_on<std::exception>(
        [&] { return ZabbixManager::get_many(where(column<&Zabbix::object_id> == object_id)); });
}

std::optional<OrderedJson> find_group(const ZabbixResource& groups, const std::string& name,
                                      const std::string& id_member) {
    const auto found = groups.get({{"filter", {{"name", name}}}});
    if (found.empty()) return std::nullopt;
    return std::make_optional(found.front().at(id_member));
}

OrderedJson ensure_host_group(const ZabbixClient& zabbix, const std::string& name) {
    if (auto id = find_host_group(zabbix, name)) return *id;
    try {
        return zabbix.hostgroup.create({{"name", name}}).at("groupids").at(0);
    } catch (const ZabbixClientException& error) {
        throw HTTPBadRequest(
            {logger, Level::Critical, error.what()},
            fill(_("Failed to create Zabbix hostgroup \"%(zabbix_hostgroup)s\": %(error)s"),
                 {{"zabbix_hostgroup", name}, {"error", error.what()}}));
    }
}

OrderedJson ensure_user_group(const ZabbixClient& zabbix, const std::string& name,
                              const OrderedJson& host_group_id) {
    if (auto id = find_group(zabbix.usergroup, name, "usrgrpid")) return *id;
    try {
        const OrderedJson rights{{"permission", READ_PERMISSION}, {"id", host_group_id}};
        return zabbix.usergroup.create({{"name", name}, {"rights", rights}}).at("usrgrpids").at(0);
    } catch (const ZabbixClientException& error) {
        throw HTTPBadRequest(
            {logger, Level::Critical, error.what()},
            fill(_("Failed to create Zabbix usergroup \"%(zabbix_usergroup)s\": %(error)s"),
                 {{"zabbix_usergroup", name}, {"error", error.what()}}));
    }
}

/// Zabbix 6.0 ignores this filter, and calls the alias "username".
bool user_exists(const ZabbixClient& zabbix, const std::string& login) {
    return std::ranges::any_of(
        zabbix.user.get({{"filter", {{"alias", login}}}}), [&](const auto& user) {
            return member(user, "alias") == login || member(user, "username") == login;
        });
}

/// Zabbix 6.0 insists on a role, and older versions refuse one.
void create_user(const ZabbixClient& zabbix, const Zabbix& account,
                 const OrderedJson& user_group_id) {
    OrderedJson user{{"alias", account.zabbix_user_login},
                     {"passwd", account.zabbix_user_password},
                     {"usrgrps", OrderedJson::array({{{"usrgrpid", user_group_id}}})}};
    try {
        zabbix.user.create(user);
    } catch (const ZabbixRefusal& refusal) {
        if (std::string_view(refusal.what()).find(ROLE_IS_MISSING) == std::string_view::npos) throw;
        user["roleid"] = CONF.ZABBIX["USER_ROLE_ID"].text();
        zabbix.user.create(user);
    }
}

void create_account(const ZabbixClient& zabbix, const Zabbix& wanted,
                    const OrderedJson& user_group_id) {
    const auto account =
        bad_request_on<std::exception>([&] { return ZabbixManager::create(wanted); });
    try {
        create_user(zabbix, account, user_group_id);
    } catch (const ZabbixClientException& error) {
        try {
            ZabbixManager::delete_(account);
        } catch (...) {
            // The 500 that follows would not tell of Zabbix's refusal.
            logger.critical("{}", error.what());
            throw;
        }
        throw HTTPBadRequest(
            {logger, Level::Critical, error.what()},
            fill(_("Failed to create Zabbix user \"%(zabbix_user)s\": %(error)s."),
                 {{"zabbix_user", account.zabbix_user_login}, {"error", error.what()}}));
    }
}

OrderedJson audit_params(const std::string& object_id) {
    using zelvan_client::ObjectType;
    if (object_id == WHOLE_CLOUD)
        return {{"object_id", nullptr}, {"object_type", ObjectType::User}};
    return {{"object_id", object_id}, {"object_type", ObjectType::Project}};
}

}  // namespace

Response setup_monitoring(Request& request, const ZabbixClient& zabbix) {
    const Zabbix wanted{.zabbix_user_login = request.json.at("zabbix_user_login"),
                        .zabbix_user_password = request.json.at("zabbix_user_password"),
                        .object_id = request.json.at("object_id")};
    const auto& login = wanted.zabbix_user_login;
    if (const auto accounts = accounts_of(wanted.object_id); !accounts.empty()) {
        throw HTTPConflict(
            fill(_("Hosts monitoring already set in Zabbix for user \"%(zabbix_user_login)s\"."),
                 {{"zabbix_user_login", accounts.front().zabbix_user_login}}));
    }
    const auto host_group_id = ensure_host_group(zabbix, wanted.object_id);
    const auto user_group_id = ensure_user_group(zabbix, wanted.object_id, host_group_id);
    if (user_exists(zabbix, login)) {
        throw HTTPConflict(
            fill(_("Zabbix user with name \"%(zabbix_user_login)s\" already exists."),
                 {{"zabbix_user_login", login}}));
    }
    create_account(zabbix, wanted, user_group_id);

    add_audit_parameters(request, audit_params(wanted.object_id));
    set_audit_message(request,
                      fill(_("Monitoring successfully set in Zabbix for user \"%(zabbix_user)s\""),
                           {{"zabbix_user", login}}));
    return {};
}

Response get_templates(Request& request, const ZabbixClient& zabbix) {
    const std::string project_id(request.arg("project_id").value_or(""));
    if (project_id.empty()) throw HTTPBadRequest(_("project_id is required"));
    require_monitoring(project_id);

    const auto host_group = CONF.ZABBIX["HOST_GROUP"].text();
    const auto group_id = find_host_group(zabbix, host_group);
    if (!group_id) {
        throw HTTPBadRequest(fill(
            _("Host group \"%(host_group)s\" is not found or user "
              "\"%(zabbix_user_login)s\" doesn't have access to the group."),
            {{"host_group", host_group}, {"zabbix_user_login", CONF.ZABBIX["ADMIN_USER"].text()}}));
    }
    return jsonify(
        {{"templates", zabbix.template_.get({{"groupids", OrderedJson::array({*group_id})}})}});
}

void require_monitoring(const std::string& project_id) {
    if (accounts_of(project_id).empty()) {
        throw HTTPBadRequest(fill(PROJECT_NOT_CONFIGURATION_MSG, {{"project_id", project_id}}));
    }
}

std::optional<OrderedJson> find_host_group(const ZabbixClient& zabbix, const std::string& name) {
    return find_group(zabbix.hostgroup, name, "groupid");
}

}  // namespace zelvan_monitor
