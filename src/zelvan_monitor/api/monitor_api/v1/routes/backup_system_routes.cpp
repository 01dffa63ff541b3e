#include "zelvan_monitor/api/monitor_api/v1/routes/backup_system_routes.h"

#include "toolkit/log/logger.h"
#include "zelvan_client/api/query.h"
#include "zelvan_client/api/wrappers.h"
#include "zelvan_monitor/api/monitor_api/v1/routes/common.h"
#include "zelvan_monitor/api/monitor_api/v1/schemas/backup_system_schemas.h"
#include "zelvan_monitor/backup_systems/backup_managers.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_factory.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::fill;
using toolkit::http::Method;
using toolkit::http::Response;
using zelvan_client::HTTPBadRequest;
using zelvan_client::HTTPNotFound;
using zelvan_client::jsonify;
using zelvan_client::Request;
using zelvan_client::RouteGroup;

namespace {

using toolkit::log::Level;

constexpr toolkit::log::Logger logger(
    "zelvan_monitor.api.monitor_api.v1.routes.backup_system_routes");

const auto BACKUP_SYS_NOT_FOUND_MSG =
    _("Couldn't find backup system with id \"%(backup_sys_id)s\".");
const auto NOT_FOUND_NAME_MSG =
    _("Couldn't find backup system director's field name or value is empty.");

sql::Criteria get_filters(const Request& request) {
    return make_model_filters(
        request, {column<&BackupSystems::id>, column<&BackupSystems::domain_id>,
                  column<&BackupSystems::hostname>, column<&BackupSystems::backup_system>});
}

BackupSystems system_in_path(const Request& request) {
    const auto& id = request.path_parameter("backup_system_id");
    try {
        return BackupSystemsManager::get_one(where(column<&BackupSystems::id> == id));
    } catch (const NoResultFound&) {
        throw HTTPNotFound(fill(BACKUP_SYS_NOT_FOUND_MSG, {{"backup_sys_id", id}}));
    }
}

std::string_view required_arg(const Request& request, std::string_view name) {
    if (const auto value = request.arg(name)) return *value;
    throw HTTPBadRequest(fill(_("%s is required"), name));
}

BackupSystems system_in_query(const Request& request) {
    const std::string domain_id(required_arg(request, "domain_id"));
    const std::string kind(required_arg(request, "backup_system"));
    const auto systems =
        BackupSystemsManager::get_many(where(column<&BackupSystems::domain_id> == domain_id,
                                             column<&BackupSystems::backup_system> == kind));
    if (systems.empty()) {
        throw HTTPBadRequest(
            fill(_("Unable to find backup system of type %(type)s for domain with id %(domain)s"),
                 {{"type", kind}, {"domain", domain_id}}));
    }
    return systems.front();
}

/// A member that is absent or null leaves its field as it is.
void read_body(const Request& request, BackupSystems& system) {
    const auto& body = request.json.at("backup_system");
    std::optional<std::string> password;
    read_member(body, "domain_id", system.domain_id);
    read_member(body, "hostname", system.hostname);
    read_member(body, "password", password);
    read_member(body, "private_key", system.private_key);
    read_member(body, "backup_system", system.backup_system);
    if (password) system.set_password(*password);
}

Response backup_systems_list(Request& request) {
    const auto systems =
        BackupSystemsManager::get_many(listing_query(request, get_filters(request)));
    return jsonify({{"backup_systems", toolkit::collect(systems, &BackupSystems::to_dict)}});
}

Response backup_systems_count(Request& request) {
    return jsonify({{"count", BackupSystemsManager::count({.filters = get_filters(request)})}});
}

Response create_backup_system(Request& request) {
    BackupSystems wanted;
    read_body(request, wanted);
    const auto system =
        bad_request_on<ValueError>([&] { return BackupSystemsManager::create(wanted); });
    add_audit_parameters(request, {{"domain_id", system.domain_id}});
    return jsonify({{"backup_system", system.to_dict()}});
}

Response show(Request& request) {
    return jsonify({{"backup_system", system_in_path(request).to_dict()}});
}

Response update_backup_system(Request& request) {
    const auto stored = system_in_path(request);
    const auto system = bad_request_on<ValueError>([&] {
        return BackupSystemsManager::update_one(stored,
                                                [&](auto& row) { read_body(request, row); });
    });
    add_audit_parameters(request, {{"domain_id", system.domain_id}});
    return jsonify({{"backup_system", system.to_dict()}});
}

Response delete_backup_system(Request& request) {
    const auto system = BackupSystemsManager::delete_(system_in_path(request));
    add_audit_parameters(request, {{"domain_id", system.domain_id}});
    return {};
}

Response get_system_parameters(Request& request) {
    const auto system = system_in_query(request);
    try {
        return jsonify(get_backup_system_client(system)->request_bs_parameters());
    } catch (const BackupSystemError& error) {
        throw HTTPBadRequest({logger, Level::Error, error.what()},
                             fill(_("Failed to get backup system parameters: %s"), error.what()));
    }
}

Response get_director_name(Request& request) {
    const auto system = system_in_query(request);
    try {
        const auto name = get_backup_system_client(system)->request_director_name().value_or("");
        if (name.empty()) throw HTTPNotFound(NOT_FOUND_NAME_MSG);
        return jsonify({{"name", name}});
    } catch (const BackupSystemError& error) {
        throw HTTPBadRequest(
            {logger, Level::Critical, error.what()},
            fill(_("Failed to get backup system director`s name: %s"), error.what()));
    }
}

}  // namespace

void add_backup_system_routes(RouteGroup& api) {
    using namespace zelvan_client;
    namespace schemas = backup_system_schemas;
    const auto gate = check_availability(CONF, ENABLE_BACKUP_PARAM);

    // The guards refuse in the order written. The order differs between routes, and from the
    // template routes', on purpose, since callers see which refusal comes first: keep each one's.
    api.route("/backup-systems/availability", {Method::Get}, {gate}, availability);
    api.route("/backup-systems/", {Method::Get}, {gate}, backup_systems_list);
    api.route("/backup-systems/count", {Method::Get}, {gate}, backup_systems_count);
    api.route("/backup-systems/", {Method::Post},
              {response(201), validate(schemas::create_backup_system), gate, admin_required},
              create_backup_system);
    api.route("/backup-systems/<int:backup_system_id>", {Method::Get}, {gate}, show);
    api.route("/backup-systems/<int:backup_system_id>", {Method::Put},
              {validate(schemas::update_backup_system), gate, admin_required},
              update_backup_system);
    api.route("/backup-systems/<int:backup_system_id>", {Method::Delete},
              {response(204), gate, admin_required}, delete_backup_system);
    api.route("/backup-systems/parameters", {Method::Get}, {gate}, get_system_parameters);
    api.route("/backup-systems/director-name", {Method::Get}, {gate}, get_director_name);
}

}  // namespace zelvan_monitor
