#include "zelvan_monitor/api/monitor_api/v1/routes/backup_template_routes.h"

#include <unordered_map>

#include "zelvan_client/api/query.h"
#include "zelvan_client/api/wrappers.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/api/monitor_api/v1/schemas/backup_template_schemas.h"
#include "zelvan_monitor/backup_systems/backup_locks.h"
#include "zelvan_monitor/backup_systems/backup_managers.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::OrderedJson;
using toolkit::http::Method;
using toolkit::http::Response;
using zelvan_client::HTTPForbidden;
using zelvan_client::HTTPNotFound;
using zelvan_client::jsonify;
using zelvan_client::Request;
using zelvan_client::RouteGroup;

namespace {

using toolkit::collect;

const auto TEMPLATE_NOT_FOUND_MSG = _("Template with id %s is not found.");

sql::Criteria get_filters(const Request& request) {
    return make_model_filters(
        request, {column<&BackupTemplates::id>, column<&BackupTemplates::domain_id>,
                  column<&BackupTemplates::name>, column<&BackupTemplates::description>,
                  column<&BackupTemplates::level>});
}

BackupTemplates template_in_path(const Request& request) {
    const auto& id = request.path_parameter("backup_template_id");
    try {
        return BackupTemplatesManager::get_one(where(column<&BackupTemplates::id> == id));
    } catch (const NoResultFound&) {
        throw HTTPNotFound(fill(TEMPLATE_NOT_FOUND_MSG, id));
    }
}

/// Adds "assigned_servers" to each template's answer form: the server of each live assignment,
/// oldest first. One query serves them all.
void populate_templates(std::vector<OrderedJson>& templates) {
    const auto id_of = [](const OrderedJson& each) { return each.at("id").get<std::int64_t>(); };
    std::unordered_map<std::int64_t, OrderedJson::array_t> servers;
    using Assignment = ServerBackupTemplates;
    ServerBackupTemplatesManager::for_each<&Assignment::backup_templates_id,
                                           &Assignment::instance_id>(
        where(column<&Assignment::backup_templates_id>.in(collect(templates, id_of))),
        [&](std::int64_t id, std::string server) { servers[id].emplace_back(std::move(server)); });
    for (auto& each : templates) each["assigned_servers"] = std::move(servers[id_of(each)]);
}

Response backup_template_create(Request& request) {
    const auto& body = request.json.at("backup_template");
    BackupTemplates wanted;
    read_member(body, "domain_id", wanted.domain_id);
    read_member(body, "name", wanted.name);
    read_member(body, "description", wanted.description);
    read_member(body, "level", wanted.level);
    read_member(body, "job_defs", wanted.job_defs);
    read_member(body, "file_set", wanted.file_set);
    read_member(body, "schedule", wanted.schedule);
    const auto created =
        bad_request_on<std::exception>([&] { return BackupTemplatesManager::create(wanted); });
    return jsonify({{"backup_template", created.to_dict()}});
}

Response backup_template_list(Request& request) {
    return list_templates(listing_query(request, get_filters(request)));
}

Response backup_templates_count(Request& request) {
    return jsonify({{"count", BackupTemplatesManager::count({.filters = get_filters(request)})}});
}

Response backup_template_show(Request& request) {
    std::vector<OrderedJson> templates{template_in_path(request).to_dict()};
    populate_templates(templates);
    return jsonify({{"backup_template", templates.front()}});
}

Response backup_template_delete(Request& request) {
    const auto backup_template = template_in_path(request);
    const auto lock = lock_templates(backup_template.domain_id, REQUEST_PATIENCE);
    const auto servers = toolkit::distinct(
        collect(assignments_of(backup_template), &ServerBackupTemplates::instance_id));
    if (!servers.empty()) {
        throw HTTPForbidden(fill(_("Backup template assigned to the following instances: %s"),
                                 toolkit::join(servers)));
    }
    lock.check();
    BackupTemplatesManager::delete_(backup_template);
    return {};
}

}  // namespace

Response list_templates(Query query) {
    auto templates =
        collect(BackupTemplatesManager::get_many(std::move(query)), &BackupTemplates::to_dict);
    populate_templates(templates);
    return jsonify({{"backup_templates", std::move(templates)}});
}

void add_backup_template_routes(RouteGroup& api) {
    using namespace zelvan_client;
    namespace schemas = backup_template_schemas;
    const auto gate = check_availability(CONF, ENABLE_BACKUP_PARAM);

    // The guards refuse in the order written. The order differs between routes on purpose, since
    // callers see which refusal comes first: keep each route's as it stands.
    // The probe answers 201, not 200, because the clients already in use expect that status.
    api.route("/backup-templates/availability", {Method::Get},
              {response(201), gate, admin_required}, availability);
    api.route("/backup-templates/", {Method::Post},
              {response(201), validate(schemas::create_template), admin_required, gate},
              backup_template_create);
    api.route("/backup-templates/", {Method::Get}, {gate}, backup_template_list);
    api.route("/backup-templates/count", {Method::Get}, {gate}, backup_templates_count);
    api.route("/backup-templates/<backup_template_id>", {Method::Get}, {gate},
              backup_template_show);
    api.route("/backup-templates/<backup_template_id>", {Method::Delete},
              {response(204), admin_required, gate}, backup_template_delete);
}

}  // namespace zelvan_monitor
