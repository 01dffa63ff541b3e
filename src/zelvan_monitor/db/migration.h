#pragma once

#include <cstdint>

#include "toolkit/sql/engine.h"
#include "zelvan_monitor/core/base_dir.h"

namespace zelvan_monitor::migration {

inline const auto REPOSITORY_PATH = BASE_DIR / "db/migrations";

/// A new engine with one connection, for maintenance.
toolkit::sql::Engine get_db_engine();

/// The version that is applied; 0 for an empty database.
std::int64_t db_version();

/// Applies what is missing and returns the version reached. For SQLite it also makes the folder.
std::int64_t db_migrate();

}  // namespace zelvan_monitor::migration
