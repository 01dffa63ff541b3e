#pragma once

#include <cstdint>

#include "toolkit/sql/engine.h"
#include "zelvan_monitor/core/base_dir.h"

namespace zelvan_monitor::migration {

inline const auto REPOSITORY_PATH = BASE_DIR / "db/migrations";

/// A new engine of one connection for the maintenance commands. The process's pooled engine is
/// another: `get_db_engine` in core/db_session.h.
toolkit::sql::Engine open_maintenance_engine();

/// The version that is applied; 0 for an empty database.
std::int64_t db_version();

/// Applies what is missing and returns the version reached. For SQLite it also makes the folder.
std::int64_t db_migrate();

}  // namespace zelvan_monitor::migration
