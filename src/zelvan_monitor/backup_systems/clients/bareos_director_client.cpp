#include "zelvan_monitor/backup_systems/clients/bareos_director_client.h"

#include <fmt/format.h>

#include "toolkit/lists.h"
#include "toolkit/log/logger.h"
#include "zelvan_monitor/backup_systems/clients/director_change.h"
#include "zelvan_monitor/backup_systems/clients/director_limits.h"

namespace zelvan_monitor {
namespace {

namespace ssh = toolkit::ssh;

constexpr toolkit::log::Logger logger(
    "zelvan_monitor.backup_systems.clients.bareos_director_client");

const std::string BAREOS_DIR = "/etc/bareos/bareos-dir.d";
const std::string BAREOS_CONF_PATH = BAREOS_DIR + "/director/bareos-dir.conf";
const std::string CLIENT_DIR = BAREOS_DIR + "/client/";
const std::string JOB_DEFS_DIR = BAREOS_DIR + "/jobdefs/";
const std::string FILE_SET_DIR = BAREOS_DIR + "/fileset/";
const std::string SCHEDULE_DIR = BAREOS_DIR + "/schedule/";

// Whatever is at a resource file's path is read whole into memory. A real one takes a few hundred
// bytes per resource, far below this; the bound keeps a huge file, or a link to a device, planted
// by whoever may write in the folders from exhausting the memory of the API or of a listener.
constexpr std::size_t MAX_FILE_SIZE = std::size_t{4} << 20;

const std::string RELOAD_FAILURE = "Failed to reload the director";

// A failed change whose undo failed too is answered as a failure of the director, whatever failed
// first, with these words added.
std::string may_still_run(std::string_view failure) {
    if (failure.ends_with('.')) failure.remove_suffix(1);
    return fmt::format("{}; the director may still run the change: a repeat settles it", failure);
}

const DirectorChange::Terms CHANGE_TERMS{
    .directory = BAREOS_DIR,
    .reload = "echo reload | bconsole",
    .lease = CHANGE_LIMIT + std::chrono::minutes{1},  // and a minute more, to spare
};

// The guarded files, as the keeper names them.
std::string _get_client_filepath(const std::string& client_name) {
    return "client/" + client_name + ".conf";
}

std::string _get_job_filepath(const std::string& client_name) {
    return "job/" + client_name + ".conf";
}

std::string _absolute(const std::string& file) {
    return BAREOS_DIR + "/" + file;
}

bool _contains_job(std::span<const JobResource> jobs, const JobResource& job) {
    return std::ranges::find(jobs, job.name(), &JobResource::name) != jobs.end();
}

}  // namespace

BareosClient::BareosClient(const SshAccount& account)
    : account_(account), ssh_(get_ssh_client(account)), sftp_(ssh_) {}

toolkit::OrderedJson BareosClient::request_bs_parameters() {
    toolkit::OrderedJson parameters;
    const auto add = [&](const std::string& key, const std::string& directory) {
        parameters[key] = reporting_as(fmt::format("Failed to get {0} parameter", key),
                                       [&] { return resource_names(sftp_.list(directory)); });
    };
    add("job_defs", JOB_DEFS_DIR);
    add("file_set", FILE_SET_DIR);
    add("schedule", SCHEDULE_DIR);
    return parameters;
}

std::optional<std::string> BareosClient::request_director_name() {
    return reporting_as("Failed to read " + BAREOS_CONF_PATH, [&] {
        return parse_director_name(sftp_.read(BAREOS_CONF_PATH, MAX_FILE_SIZE).value_or(""));
    });
}

void BareosClient::enable_backup(const zelvan_client::Server& server,
                                 std::span<const BackupTemplates> templates,
                                 std::string_view password, const Confirm& confirm) {
    check_server_id(server.id);
    const auto jobs = toolkit::collect(
        templates, [&](const auto& each) { return make_job_resource(each, server.id); });

    _change(server.id, confirm, [&](DirectorChange& change) {
        _ensure_client(change, server, password);
        _add_client_jobs(change, server.id, jobs);
    });
}

void BareosClient::disable_backup(const std::string& server_id,
                                  std::span<const BackupTemplates> templates,
                                  const Confirm& confirm) {
    check_server_id(server_id);
    const auto names =
        toolkit::collect(templates, [&](const auto& each) { return job_name(server_id, each); });

    _change(server_id, confirm, [&](DirectorChange& change) {
        if (!_delete_client_jobs(change, server_id, names)) {
            change.remove(_get_client_filepath(server_id));
        }
    });
}

std::vector<std::string> BareosClient::_request_clients() const {
    return reporting_as("Failed to get clients list",
                        [&] { return resource_names(sftp_.list(CLIENT_DIR)); });
}

void BareosClient::_ensure_client(DirectorChange& change, const zelvan_client::Server& server,
                                  std::string_view password) const {
    const auto file = _get_client_filepath(server.id);
    const auto path = _absolute(file);
    // A host that refuses to tell is reported; a broken session passes as it is.
    if (reporting_as<ssh::FileError>("Failed to look for " + path,
                                     [&] { return sftp_.exists(path); })) {
        return;
    }
    sftp_.create(change.upload_path(file), make_client_resource(server, password).to_text());
    change.put(file);
}

std::vector<JobResource> BareosClient::_request_jobs(const std::string& client_name) const {
    return reporting_as("Failed to get client jobs list", [&] {
        return parse_jobs(
            sftp_.read(_absolute(_get_job_filepath(client_name)), MAX_FILE_SIZE).value_or(""));
    });
}

void BareosClient::_save_client_jobs(DirectorChange& change, const std::string& client_name,
                                     std::span<const JobResource> jobs) const {
    const auto file = _get_job_filepath(client_name);
    reporting_as("Unable to save jobs to file " + _absolute(file),
                 [&] { sftp_.create(change.upload_path(file), jobs_to_text(jobs)); });
    change.put(file);
}

void BareosClient::_add_client_jobs(DirectorChange& change, const std::string& client_name,
                                    std::span<const JobResource> jobs) const {
    auto client_jobs = _request_jobs(client_name);
    for (const auto& job : jobs) {
        if (!_contains_job(client_jobs, job)) client_jobs.push_back(job);
    }
    _save_client_jobs(change, client_name, client_jobs);
}

bool BareosClient::_delete_client_jobs(DirectorChange& change, const std::string& client_name,
                                       const std::vector<std::string>& job_names) const {
    auto remaining = _request_jobs(client_name);
    std::erase_if(remaining,
                  [&](const auto& job) { return toolkit::contains(job_names, job.name()); });
    if (remaining.empty()) {
        change.remove(_get_job_filepath(client_name));
    } else {
        _save_client_jobs(change, client_name, remaining);
    }
    return !remaining.empty();
}

void BareosClient::_change(const std::string& server_id, const Confirm& confirm,
                           const std::function<void(DirectorChange&)>& edit) const {
    DirectorChange change(ssh_, CHANGE_TERMS,
                          {_get_job_filepath(server_id), _get_client_filepath(server_id)});
    try {
        edit(change);
        change.reload(RELOAD_FAILURE);
        confirm();
        change.commit();
    } catch (const DirectorChange::Unconfirmed& error) {
        logger.warning("The director {} did not confirm the change for server {}: {}",
                       account_.host, server_id, error.what());
        switch (_undo(change, server_id)) {
            case Undone::KEPT:
                return;
            case Undone::YES:
                throw BackupSystemError(
                    "Failed to confirm the director's change, which was undone");
            case Undone::UNKNOWN:
                throw BackupSystemError(
                    "Failed to confirm the director's change, which may stand or not: a repeat "
                    "settles it");
            case Undone::NO:
                break;
        }
        throw BackupSystemError(
            may_still_run("Failed to confirm the director's change, or to undo it"));
    } catch (const std::exception& error) {
        // Only a commit can be kept, and so a keeper that was not heard has undone the change.
        if (_undo(change, server_id) != Undone::NO) throw;
        throw BackupSystemError(may_still_run(error.what()));
    } catch (...) {
        _undo(change, server_id);
        throw;
    }
}

BareosClient::Undone BareosClient::_undo(DirectorChange& change,
                                         const std::string& server_id) const {
    std::string why;
    try {
        return change.undo() == DirectorChange::Outcome::KEPT ? Undone::KEPT : Undone::YES;
    } catch (const DirectorChange::NotReloaded& error) {
        logger.error(
            "The director {} may run a change for server {} that its files no longer hold: {}. "
            "The next change there reloads it; reload it sooner by hand.",
            account_.host, server_id, error.what());
        return Undone::NO;
    } catch (const DirectorChange::Unheard& error) {
        why = error.what();
        try {
            // The keeper may be gone, and another then undoes what it left.
            return change.recover(get_ssh_client(account_)) == DirectorChange::Recovery::UNDONE
                       ? Undone::YES
                       : Undone::UNKNOWN;
        } catch (const std::exception& next) {
            why = fmt::format("{}; then: {}", why, next.what());
        }
    } catch (const std::exception& error) {
        why = error.what();
    }
    logger.error(
        "The director {} may run a change for server {}, which its files may hold as well: {}. "
        "The next change there first undoes what is left of it; repeat the request once the "
        "director answers.",
        account_.host, server_id, why);
    return Undone::NO;
}

}  // namespace zelvan_monitor
