#pragma once

// Schema migrations. A repository is a directory of scripts 001_NAME.sql, 002_NAME.sql and so on,
// the same for every database: {key_column}, {date_time}, {long_text} and {table_options} stand
// for the Dialect's texts. Statements end with ";" and comments are whole lines that start with
// "--". MariaDB commits each definition at once, so a script must bear being run again.

#include <filesystem>

#include "toolkit/sql/engine.h"

namespace toolkit::sql {

/// The number of the last script.
std::int64_t repository_version(const std::filesystem::path& repository);

/// The number of the last script that was applied; 0 for an empty database.
std::int64_t applied_version(Connection& connection);

/// Applies the scripts that are missing and returns the version reached. Several processes may
/// do so at once.
std::int64_t upgrade(Engine& engine, const std::filesystem::path& repository);

}  // namespace toolkit::sql
