#include "zelvan_monitor/cmd/maintenance.h"

#include <sysexits.h>

#include <functional>
#include <limits>

#include "toolkit/text.h"
#include "zelvan_client/cmd/configure.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/db/db_archive.h"
#include "zelvan_monitor/db/migration.h"

namespace zelvan_monitor {

using toolkit::fill;

namespace {

const auto CONF_DIR = BASE_DIR / "conf";

/// Runs an operation that gives the message of its success.
Result on_database(bool verbose, const std::string& detailed_failure,
                   const std::function<std::string()>& operation) {
    try {
        return {EX_OK, operation()};
    } catch (const std::exception& error) {
        return {EX_SOFTWARE, verbose ? fill(detailed_failure, error.what())
                                     : _("Unknown DB Error. Please contact your administrator.")};
    }
}

/// A decimal integer with an optional sign and white space around it. A huge one is capped.
std::optional<std::int64_t> parse_age(std::string_view text) {
    text = toolkit::trim(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (!toolkit::is_digits(text)) return std::nullopt;
    const auto days =
        toolkit::parse_integer(text).value_or(std::numeric_limits<std::int64_t>::max());
    return negative ? -days : days;
}

}  // namespace

Result configure_command::configure(bool verbose) {
    try {
        zelvan_client::process_dir(CONF_DIR);
        return {EX_OK, ""};
    } catch (const zelvan_client::ConfigureException& error) {
        return {EX_SOFTWARE, error.what()};
    } catch (const std::exception& error) {
        return {EX_SOFTWARE, verbose ? fill(_("Error while configuring module: {0}"), error.what())
                                     : _("Unknown error. Please contact your administrator.")};
    }
}

Result db_migrate_command::main(bool verbose) {
    return on_database(verbose, _("Error while db migrate: {0}"),
                       [] { return std::to_string(migration::db_migrate()); });
}

Result db_version_command::main(bool verbose) {
    return on_database(verbose, _("Error while getting migrate versions: {0}"),
                       [] { return std::to_string(migration::db_version()); });
}

Result db_purge_command::main(const Options& options) {
    const auto age = parse_age(options.age);
    if (!age && !options.age.empty())
        return {EX_SOFTWARE, fill(_("Invalid <age> value: {0}"), options.age)};
    if (age && *age <= 0)
        return {EX_SOFTWARE, _("Invalid <age> value: must be a positive, non-zero value.")};
    return on_database(options.verbose, _("Error while db purge: {0}"), [&] {
        return fill(
            _("{0} rows are archived."),
            db_archive::main({.incorrect = options.incorrect, .age = age, .std = options.std}));
    });
}

}  // namespace zelvan_monitor
