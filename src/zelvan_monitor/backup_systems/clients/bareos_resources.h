#pragma once

// The director's resource files as text.
//
// One bad value makes every later reload fail, for every tenant, and in an unquoted value ";"
// adds directives and "@|" runs a command. So nothing but a resource name is ever written.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvan_client/os_clients/server.h"
#include "zelvan_monitor/backup_systems/backup_models.h"

namespace zelvan_monitor {

/// Directives in the order in which they were first set. Values are held as they are written.
class BareosResource {
public:
    void set(std::string_view directive, std::string_view value);
    bool empty() const { return directives_.empty(); }

    /// The value of "Name" without its quotes.
    std::optional<std::string_view> name() const;

    std::string to_text() const;

protected:
    explicit BareosResource(std::string_view resource_name) : resource_name_(resource_name) {}

private:
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };

    std::string_view resource_name_;
    std::vector<std::pair<std::string, std::string>> directives_;
    /// Where each directive is in `directives_`, so that a file is read in time linear in its size.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> positions_;
};

struct ClientResource : BareosResource {
    static constexpr auto RESOURCE_NAME = "Client";
    ClientResource() : BareosResource(RESOURCE_NAME) {}
};

struct JobResource : BareosResource {
    static constexpr auto RESOURCE_NAME = "Job";
    JobResource() : BareosResource(RESOURCE_NAME) {}
};

/// Throws BackupSystemError unless the id can name a resource and a file.
void check_server_id(std::string_view server_id);

std::string job_name(std::string_view client_name, const BackupTemplates& backup_template);

/// Throws BackupSystemError for a server without an address.
ClientResource make_client_resource(const zelvan_client::Server& server, std::string_view password);

/// Leaves an absent FileSet or Schedule to the JobDefs. Throws BackupSystemError for a template
/// without JobDefs, or with a value that is no resource name.
JobResource make_job_resource(const BackupTemplates& backup_template, std::string_view client_name);

/// The Job blocks of a file. Bytes that are not UTF-8 are kept as they are.
std::vector<JobResource> parse_jobs(std::string_view content);
std::string jobs_to_text(std::span<const JobResource> jobs);

/// The rest of the line after the first "Name =" of the first Director block.
std::optional<std::string> parse_director_name(std::string_view content);

/// The names that end in ".conf", without that ending, however often it stands there.
std::vector<std::string> resource_names(const std::vector<std::string>& file_names);

}  // namespace zelvan_monitor
