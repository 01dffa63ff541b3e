#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_hosts.h"

#include <map>

#include "toolkit/log/logger.h"
#include "toolkit/utf8.h"
#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_monitor/api/api_support.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/zabbix_projects.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::OrderedJson;
using toolkit::http::Response;
using zelvan_client::HTTPBadRequest;
using zelvan_client::jsonify;
using zelvan_client::Request;

namespace {

using toolkit::collect;
using toolkit::join;
using toolkit::json::member;
using TemplateIds = std::vector<std::string>;

constexpr toolkit::log::Logger logger("zelvan_monitor.api.monitor_api.v1.routes.zabbix_hosts");

constexpr int INSTANCE_INTERFACE_USE_IP = 1;
constexpr int AGENT_INTERFACE = 1;
constexpr auto AGENT_PORT = "10050";

// Zabbix wants visible names to differ, and to have at most 128 characters.
constexpr std::size_t host_name_limit = 120;
constexpr std::size_t id_postfix_len = 8;

const OrderedJson SELECT_TEMPLATES{{"selectParentTemplates", {"templateid"}}};
const OrderedJson SELECT_INTERFACES{{"selectInterfaces", {"useip"}}};

/// A host to create, which is reached by either `ip` or `dns`.
struct NewHost {
    std::string technical_name;
    std::string visible_name;
    std::string group;
    std::string ip;
    std::string dns;
};

NewHost host_for_instance(const Request& request, const std::string& instance_id) {
    const auto server = find_server(request, instance_id, 400);
    const auto ip = get_server_ip(server);
    if (!ip) throw HTTPBadRequest(_("Unable to get instance ip address."));
    const auto project_id =
        bad_request_on<zelvan_client::ClientException>([&] { return server.project_id(); });
    require_monitoring(project_id);
    const auto postfix =
        instance_id.substr(instance_id.size() - std::min(instance_id.size(), id_postfix_len));
    return {
        .technical_name = instance_id,
        .visible_name = std::string(toolkit::utf8::prefix(server.name, host_name_limit)) + postfix,
        .group = project_id,
        .ip = *ip};
}

NewHost host_for_name(const std::string& hostname) {
    return {.technical_name = hostname,
            .visible_name = hostname,
            .group = CONF.ZABBIX["HOST_GROUP"].text(),
            .dns = hostname};
}

OrderedJson template_links(const TemplateIds& ids) {
    return collect(ids, [](const auto& id) { return OrderedJson{{"templateid", id}}; });
}

OrderedJson creation_params(const NewHost& host, const OrderedJson& group_id,
                            const TemplateIds& template_ids) {
    const OrderedJson interface{{"type", AGENT_INTERFACE},
                                {"main", 1},
                                {"useip", host.ip.empty() ? 0 : INSTANCE_INTERFACE_USE_IP},
                                {"ip", host.ip},
                                {"dns", host.dns},
                                {"port", AGENT_PORT}};
    return {{"host", host.technical_name},
            {"name", host.visible_name},
            {"interfaces", OrderedJson::array({interface})},
            {"groups", OrderedJson::array({{{"groupid", group_id}}})},
            {"templates", template_links(template_ids)}};
}

/// Zabbix's filter is not enough: the empty name matches every host, and a NUL cuts a name short.
std::optional<OrderedJson> find_host(const ZabbixClient& zabbix, const std::string& name,
                                     const std::vector<OrderedJson>& selections = {}) {
    OrderedJson params{{"filter", {{"host", name}}}};
    for (const auto& selection : selections) params.update(selection);
    for (auto& host : zabbix.host.get(params)) {
        if (host.at("host") == name) return std::make_optional(std::move(host));
    }
    return std::nullopt;
}

OrderedJson require_host(const ZabbixClient& zabbix, const std::string& name,
                         const std::vector<OrderedJson>& selections) {
    if (auto host = find_host(zabbix, name, selections)) return *host;
    throw HTTPBadRequest(fill(_("Zabbix host \"%(host)s\" does not exist."), {{"host", name}}));
}

/// Makes a change, and answers its failure with 400 and `message` filled with `host` and `error`.
OrderedJson change_host(const std::string& message, const std::string& host,
                        const std::function<OrderedJson()>& change) {
    try {
        return change();
    } catch (const ZabbixClientException& error) {
        const bool is_final = dynamic_cast<const ZabbixRefusal*>(&error) != nullptr;
        throw HTTPBadRequest(fill(message, {{"host", host}, {"error", error.what()}}),
                             is_final ? toolkit::http::Fields{} : TRY_AGAIN_LATER);
    }
}

std::vector<std::string> texts_under(const std::string& name, const OrderedJson& records) {
    return collect(records,
                   [&](const OrderedJson& record) -> std::string { return record.at(name); });
}

OrderedJson get_audit_host_params(const OrderedJson& host) {
    const bool by_ip = std::ranges::any_of(host.at("interfaces"), [](const OrderedJson& interface) {
        return interface.at("useip") == std::to_string(INSTANCE_INTERFACE_USE_IP);
    });
    return {{by_ip ? "instance_id" : "hostname", host.at("host")}};
}

/// The records of the templates of `ids`, or none when Zabbix cannot give them. It is asked after
/// the change is made, so that a failure here must not fail the request.
std::optional<OrderedJson> templates_after_change(const ZabbixClient& zabbix,
                                                  const TemplateIds& ids) {
    try {
        return zabbix.template_.get({{"templateids", ids}});
    } catch (const ZabbixClientException& error) {
        logger.warning("The audit names templates by their ids: {}", error.what());
        return std::nullopt;
    }
}

/// The names of `records` in their order. One that Zabbix gives without a name is named by its id,
/// and one without either is left out, since the change they describe is made.
std::vector<std::string> names_in(const OrderedJson& records) {
    std::vector<std::string> names;
    for (const auto& each : records) {
        for (const auto* key : {"name", "templateid"}) {
            if (const auto& text = member(each, key); text.is_string()) {
                names.push_back(text);
                break;
            }
        }
    }
    return names;
}

/// Zabbix may spell an id otherwise than the request ("010186" for "10186") or leave a template
/// out of its answer; such a template is named by its id as requested.
std::string describe_links(const ZabbixClient& zabbix, const TemplateIds& attached,
                           const TemplateIds& detached) {
    auto ids = attached;
    ids.insert(ids.end(), detached.begin(), detached.end());
    std::map<std::string, std::string> names;
    for (const auto& each : templates_after_change(zabbix, ids).value_or(OrderedJson::array())) {
        const auto& id = member(each, "templateid");
        const auto& name = member(each, "name");
        if (id.is_string() && name.is_string()) names[id] = name;
    }
    const auto name_of = [&](const std::string& id) {
        const auto found = names.find(id);
        return found == names.end() ? id : found->second;
    };
    auto text = fmt::format(" Attached templates: {0}.", join(collect(attached, name_of)));
    if (!detached.empty())
        text += fmt::format(" Detached templates: {0}.", join(collect(detached, name_of)));
    return text;
}

}  // namespace

Response create_host(Request& request, const ZabbixClient& zabbix) {
    const auto& body = request.json.at("host");
    const TemplateIds template_ids = body.at("templates");
    const auto host = body.contains("instance_id")
                          ? host_for_instance(request, body.at("instance_id"))
                          : host_for_name(body.at("hostname"));
    const auto& name = host.technical_name;
    const auto group_id = find_host_group(zabbix, host.group);
    if (!group_id) {
        throw HTTPBadRequest(
            fill(_("Host group \"%(host_group)s\" is not found."), {{"host_group", host.group}}));
    }
    if (find_host(zabbix, name)) {
        throw HTTPBadRequest(fill(_("Zabbix host \"%(host)s\" already exists."), {{"host", name}}));
    }
    const auto created = change_host(_("Failed to create Zabbix host: %(error)s."), name, [&] {
        return zabbix.host.create(creation_params(host, *group_id, template_ids));
    });

    const auto templates = templates_after_change(zabbix, template_ids);
    set_audit_message(
        request, fmt::format(R"(Created Zabbix host "{}" with id "{}". Attached templates: {}.)",
                             name, created.at("hostids").at(0).get<std::string>(),
                             join(templates ? names_in(*templates) : template_ids)));
    return {};
}

Response get_host(Request& request, const ZabbixClient& zabbix) {
    return jsonify(
        {{"host", require_host(zabbix, request.path_parameter("host"), {SELECT_TEMPLATES})}});
}

Response update_host(Request& request, const ZabbixClient& zabbix) {
    const auto& name = request.path_parameter("host");
    const TemplateIds requested = request.json.at("host").at("templates");
    const auto host = require_host(zabbix, name, {SELECT_TEMPLATES, SELECT_INTERFACES});
    const std::string host_id = host.at("hostid");
    auto detached = texts_under("templateid", host.at("parentTemplates"));
    std::erase_if(detached, [&](const auto& id) { return toolkit::contains(requested, id); });

    change_host(_("Failed to update Zabbix host \"%(host)s\": %(error)s."), name, [&] {
        return zabbix.host.update({{"hostid", host_id}, {"templates", template_links(requested)}});
    });

    const auto links = describe_links(zabbix, requested, detached);
    add_audit_parameters(request, get_audit_host_params(host));
    set_audit_message(
        request, fmt::format(R"(Updated Zabbix host "{}" with id "{}".{})", name, host_id, links));
    return {};
}

Response delete_host(Request& request, const ZabbixClient& zabbix) {
    const auto& name = request.path_parameter("host");
    const auto host = require_host(zabbix, name, {SELECT_INTERFACES});
    const std::string host_id = host.at("hostid");

    change_host(_("Failed to delete Zabbix host \"%(host)s\": %(error)s."), name,
                [&] { return zabbix.host.delete_(OrderedJson::array({host_id})); });

    add_audit_parameters(request, get_audit_host_params(host));
    set_audit_message(request,
                      fmt::format(R"(Deleted Zabbix host "{}" with id "{}".)", name, host_id));
    return {};
}

}  // namespace zelvan_monitor
