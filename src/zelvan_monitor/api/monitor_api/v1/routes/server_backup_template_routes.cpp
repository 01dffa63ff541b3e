#include "zelvan_monitor/api/monitor_api/v1/routes/server_backup_template_routes.h"

#include "zelvan_client/api/query.h"
#include "zelvan_client/api/wrappers.h"
#include "zelvan_monitor/api/api_support.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/backup_template_routes.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/api/monitor_api/v1/schemas/server_backup_template_schemas.h"
#include "zelvan_monitor/backup_systems/backup_locks.h"
#include "zelvan_monitor/backup_systems/backup_managers.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_factory.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::http::Method;
using toolkit::http::Response;
using zelvan_client::HTTPBadRequest;
using zelvan_client::HTTPNotFound;
using zelvan_client::Request;
using zelvan_client::RouteGroup;

namespace {

using toolkit::collect;
using toolkit::join;
using Ids = std::vector<std::int64_t>;

/// The schema admits any number, but one with a fraction, or a huge one, is no template's id.
struct TemplateIds {
    static TemplateIds of(const Request& request) {
        TemplateIds ids;
        for (const auto& number : request.json.at("template_ids")) {
            if (const auto id = toolkit::json::whole_number(number)) {
                ids.possible.push_back(*id);
            } else {
                ids.impossible.push_back(number.dump());
            }
        }
        return ids;
    }

    TemplateIds without(const Ids& sorted_ids) const {
        auto rest = *this;
        std::erase_if(rest.possible,
                      [&](auto id) { return std::ranges::binary_search(sorted_ids, id); });
        return rest;
    }

    bool empty() const { return possible.empty() && impossible.empty(); }

    std::string to_text() const {
        const bool has_both = !possible.empty() && !impossible.empty();
        return "{" + join(possible) + (has_both ? ", " : "") + join(impossible) + "}";
    }

    Ids possible;
    std::vector<std::string> impossible;
};

sql::Criteria get_templates_filters(const Request& request, const Ids& template_ids) {
    auto filters = make_model_filters(
        request, {column<&BackupTemplates::id>, column<&BackupTemplates::domain_id>,
                  column<&BackupTemplates::name>, column<&BackupTemplates::level>});
    filters.push_back(column<&BackupTemplates::id>.in(template_ids));
    return filters;
}

sql::Criteria get_filters(const Request& request, const std::string& instance_id,
                          const Ids& template_ids) {
    using Assignment = ServerBackupTemplates;
    auto filters =
        make_model_filters(request, {column<&Assignment::id>, column<&Assignment::instance_id>,
                                     column<&Assignment::backup_templates_id>});
    filters.push_back(column<&Assignment::instance_id> == instance_id);
    filters.push_back(column<&Assignment::backup_templates_id>.in(template_ids));
    return filters;
}

/// The live templates of all these ids, which must be of one domain, in the order of their ids.
std::vector<BackupTemplates> _load_templates(const Request& request, const TemplateIds& ids) {
    auto templates =
        BackupTemplatesManager::get_many({.filters = get_templates_filters(request, ids.possible)});
    if (const auto missing = ids.without(collect(templates, &BackupTemplates::id));
        !missing.empty()) {
        throw HTTPNotFound(
            fill(_("Unable to find templates with the following IDs: %s"), missing.to_text()));
    }
    if (toolkit::distinct(collect(templates, &BackupTemplates::domain_id)).size() > 1) {
        throw HTTPBadRequest(_("Templates should be with the same domain_id"));
    }
    return templates;
}

/// Connects, and answers a failure of the change itself with 400 and `message`.
void change_backups(const BackupSystems& system, const std::string& message,
                    const std::function<void(BackupSystemBaseClient&)>& change) {
    const auto client = get_backup_system_client(system);
    try {
        change(*client);
    } catch (const BackupSystemError& error) {
        throw HTTPBadRequest(fill(message, error.what()));
    }
}

Response list_server_backup_templates(Request& request) {
    const auto ids = template_ids_of(assignments_of(request.path_parameter("server_id")));
    return list_templates(where(column<&BackupTemplates::id>.in(ids)));
}

Response assign_backup_templates(Request& request) {
    const auto& server_id = request.path_parameter("server_id");
    // Before the lookup: should the server be deleted after it, the clean-up waits for our rows.
    const auto server_lock = lock_server(server_id, REQUEST_PATIENCE);
    const auto server = find_server(request, server_id, 404);
    const auto wanted = TemplateIds::of(request);
    const auto assigned = ServerBackupTemplatesManager::get_many(
        {.filters = get_filters(request, server_id, wanted.possible)});
    const auto new_ids = wanted.without(template_ids_of(assigned));
    if (new_ids.empty()) return {};

    // The templates tell which lock to take, and only under it do they stay as they are loaded.
    const auto templates_lock =
        lock_templates(_load_templates(request, new_ids).front().domain_id, REQUEST_PATIENCE);
    const auto templates = _load_templates(request, new_ids);
    const auto system = get_backup_system(templates.front());
    const auto confirm = [&] {
        server_lock.check();
        templates_lock.check();
    };
    change_backups(system, _("Failed to assign backup template: %s"), [&](auto& client) {
        client.enable_backup(server, templates, system.password(), confirm);
    });
    confirm();
    for (const auto& each : templates) {
        ServerBackupTemplatesManager::create(
            {.instance_id = server_id, .backup_templates_id = each.id});
    }
    set_audit_message(request, fmt::format("Assigned following backup templates: {0}",
                                           join(collect(templates, &BackupTemplates::name))));
    return {};
}

Response unassign_backup_templates(Request& request) {
    const auto& server_id = request.path_parameter("server_id");
    const auto server_lock = lock_server(server_id, REQUEST_PATIENCE);
    const auto assigned = ServerBackupTemplatesManager::get_many(
        {.filters = get_filters(request, server_id, TemplateIds::of(request).possible)});
    if (assigned.empty()) return {};

    const auto templates = _load_templates(request, {template_ids_of(assigned)});
    const auto confirm = [&] { server_lock.check(); };
    change_backups(get_backup_system(templates.front()),
                   _("Failed to unassign backup template: %s"),
                   [&](auto& client) { client.disable_backup(server_id, templates, confirm); });
    confirm();
    ServerBackupTemplatesManager::delete_all(assigned);
    set_audit_message(request, fmt::format("Unassigned following backup templates: {0}",
                                           join(collect(templates, &BackupTemplates::name))));
    return {};
}

}  // namespace

void add_server_backup_template_routes(RouteGroup& api) {
    using namespace zelvan_client;
    namespace schemas = server_backup_template_schemas;

    // The guards refuse in the order written, and unlike the other tables these routes have no
    // feature gate or administrator check, on purpose: keep them as they are.
    api.route("/servers/<server_id>/backup-templates/", {Method::Get}, {},
              list_server_backup_templates);
    api.route("/servers/<server_id>/actions/assign-backup-templates", {Method::Post},
              {response(204), validate(schemas::assign_backup_templates)}, assign_backup_templates);
    api.route("/servers/<server_id>/actions/unassign-backup-templates", {Method::Post},
              {response(204), validate(schemas::unassign_backup_templates)},
              unassign_backup_templates);
}

}  // namespace zelvan_monitor
