#include "zelvan_monitor/backup_systems/clients/bareos_resources.h"

#include <fmt/format.h>

#include "toolkit/lists.h"
#include "toolkit/regex.h"
#include "toolkit/text.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_exceptions.h"

namespace zelvan_monitor {
namespace {

using toolkit::Regex;

constexpr auto BYTES = Regex::Unit::Byte;

const Regex JOB_REGEX(R"((?s)Job\s*\{(.*?)\})", BYTES);
const Regex DIRECTOR_REGEX(R"((?s)Director(.*?)\})", BYTES);
const Regex NAME_REGEX(R"(Name\s*=\s*(.*))", BYTES);
const Regex RESOURCE_NAME_REGEX("^[A-Za-z0-9:._/ -]+$", BYTES);

/// A line and its end, which may also be U+0085, U+2028 or U+2029.
const Regex LINE_REGEX(R"((?s)(.*?)(?:[\n\r\v\f\x1c-\x1e]|\xc2\x85|\xe2\x80[\xa8\xa9]))", BYTES);

std::string_view unquoted(std::string_view value) {
    const bool is_quoted = value.size() >= 2 && value.starts_with('"') && value.ends_with('"');
    return is_quoted ? value.substr(1, value.size() - 2) : value;
}

/// A name as it must be written. Unquoted, its blanks would be dropped and digits be a number.
std::string written(std::string_view what, std::string_view name) {
    if (!RESOURCE_NAME_REGEX.found_in(unquoted(name))) {
        throw BackupSystemError(fmt::format(
            R"({} is not a resource name: only letters, digits, blanks and ":._/-" are allowed)",
            what));
    }
    const bool needs_quotes = name.find(' ') != std::string_view::npos || toolkit::is_digits(name);
    return needs_quotes ? fmt::format(R"("{}")", unquoted(name)) : std::string(name);
}

JobResource parse_job(std::string_view body) {
    JobResource job;
    const auto lines = std::string(body) + "\n";
    for (const auto line : LINE_REGEX.capture_all(lines)) {
        const auto [key, value] = toolkit::partition(line, '=');
        if (const auto directive = toolkit::trim(key); !directive.empty()) {
            job.set(directive, toolkit::trim_left(value));
        }
    }
    return job;
}

}  // namespace

void BareosResource::set(std::string_view directive, std::string_view value) {
    if (const auto known = positions_.find(directive); known != positions_.end()) {
        directives_[known->second].second = value;
        return;
    }
    positions_.emplace(directive, directives_.size());
    directives_.emplace_back(directive, value);
}

std::optional<std::string_view> BareosResource::name() const {
    const auto known = positions_.find(std::string_view("Name"));
    if (known == positions_.end()) return std::nullopt;
    return unquoted(toolkit::trim(directives_[known->second].second));
}

std::string BareosResource::to_text() const {
    const auto lines = toolkit::collect(directives_, [](const auto& directive) {
        return fmt::format("\t{} = {}", directive.first, directive.second);
    });
    return fmt::format("{} {{\n{}\n}}", resource_name_, fmt::join(lines, "\n"));
}

void check_server_id(std::string_view server_id) {
    if (!RESOURCE_NAME_REGEX.found_in(server_id) || server_id.find('/') != std::string_view::npos) {
        throw BackupSystemError(
            R"(The server id is not a resource name: only letters, digits, blanks and ":._-" are allowed)");
    }
}

std::string job_name(std::string_view client_name, const BackupTemplates& backup_template) {
    return fmt::format("{}_{}", client_name, backup_template.id);
}

ClientResource make_client_resource(const zelvan_client::Server& server,
                                    std::string_view password) {
    const auto address = get_server_ip(server);
    if (!address) throw BackupSystemError(fmt::format("Server {} has no IP address", server.id));
    ClientResource client;
    client.set("Name", written("The server id", server.id));
    client.set("Address", written("The server's address", *address));
    client.set("Password", fmt::format(R"("{}{}")", password.empty() ? "" : "[md5]", password));
    return client;
}

JobResource make_job_resource(const BackupTemplates& backup_template,
                              std::string_view client_name) {
    if (!backup_template.job_defs) {
        throw BackupSystemError(fmt::format(
            "Template {} has no job_defs, and a job needs a JobDefs", backup_template.id));
    }
    JobResource job;
    const auto set_if_given = [&](std::string_view directive,
                                  const std::optional<std::string>& name) {
        if (!name) return;
        job.set(
            directive,
            written(fmt::format("The {} of template {}", directive, backup_template.id), *name));
    };
    job.set("Name", written("The job's name", job_name(client_name, backup_template)));
    set_if_given("JobDefs", backup_template.job_defs);
    set_if_given("FileSet", backup_template.file_set);
    set_if_given("Schedule", backup_template.schedule);
    if (const auto level = LevelsEnum::value_map.find(backup_template.level);
        level != LevelsEnum::value_map.end()) {
        job.set("Level", level->second);
    }
    job.set("Client", written("The server id", client_name));
    return job;
}

std::vector<JobResource> parse_jobs(std::string_view content) {
    auto jobs = toolkit::collect(JOB_REGEX.capture_all(content), parse_job);
    std::erase_if(jobs, std::mem_fn(&JobResource::empty));
    return jobs;
}

std::string jobs_to_text(std::span<const JobResource> jobs) {
    return toolkit::join(toolkit::collect(jobs, &JobResource::to_text), "\n");
}

std::optional<std::string> parse_director_name(std::string_view content) {
    const auto name = NAME_REGEX.capture(DIRECTOR_REGEX.capture(content).value_or(""));
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

std::vector<std::string> resource_names(const std::vector<std::string>& file_names) {
    constexpr std::string_view ENDING = ".conf";
    std::vector<std::string> names;
    for (std::string_view name : file_names) {
        if (!name.ends_with(ENDING)) continue;
        while (name.ends_with(ENDING)) name.remove_suffix(ENDING.size());
        names.emplace_back(name);
    }
    return names;
}

}  // namespace zelvan_monitor
