#pragma once

// The maintenance operations. None throws: each tells its outcome in a Result. With `verbose` a
// failure's message has the cause, and without it a fixed text.

#include <string>

namespace zelvan_monitor {

struct Result {
    int exit_code;  ///< EX_OK or EX_SOFTWARE.
    std::string message;
};

namespace configure_command {
inline constexpr auto DESCRIPTION =
    "Script for configuration files initialization after module installation.";
Result configure(bool verbose = false);
}  // namespace configure_command

namespace db_migrate_command {
inline constexpr auto DESCRIPTION =
    "Applies the missing migrations and prints the version reached.";
Result main(bool verbose = false);
}  // namespace db_migrate_command

namespace db_version_command {
inline constexpr auto DESCRIPTION = "Migration version utility. Defines actual migrate version";
Result main(bool verbose = false);
}  // namespace db_version_command

namespace db_purge_command {
inline constexpr auto DESCRIPTION =
    "DB purge utility. Moves deleted rows from production tables to shadow tables.";
struct Options {
    bool incorrect = false;
    std::string age;  ///< In days, as the operator typed it. Empty for any age.
    bool verbose = false;
    bool std = false;
};
Result main(const Options& options = {});
}  // namespace db_purge_command

}  // namespace zelvan_monitor
