#pragma once

#include "zelvan_client/db/purge.h"

namespace zelvan_monitor::db_archive {

/// Moves the deleted rows of all the service's tables into their shadow tables, and counts them.
std::int64_t main(const zelvan_client::PurgeOptions& options);

}  // namespace zelvan_monitor::db_archive
