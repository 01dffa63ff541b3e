#include "fuzz.h"
#include "zelvan_monitor/backup_systems/clients/backup_client_exceptions.h"
#include "zelvan_monitor/backup_systems/clients/bareos_resources.h"

using namespace zelvan_monitor;

void fuzz(std::string_view input) {
    parse_director_name(input);
    const auto rewritten = jobs_to_text(parse_jobs(input));
    require(jobs_to_text(parse_jobs(rewritten)) == rewritten, "a second rewrite changes nothing");

    may_refuse<BackupSystemError>([&] {
        const auto text = make_job_resource({.job_defs = std::string(input)}, "server").to_text();
        require(text.find_first_of(";@|#,\\") == std::string::npos, "no value adds a directive");
        require(jobs_to_text(parse_jobs(text)) == text, "a job reads back as it was written");
    });
}
