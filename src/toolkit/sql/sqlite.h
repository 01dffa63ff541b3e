#pragma once

#include <memory>

#include "toolkit/sql/connection.h"
#include "toolkit/url.h"

namespace toolkit::sql {

/// Opens the database file at the URL's path and makes it if it is missing. Its named locks live
/// in a file beside it whose name ends in "-locks".
std::unique_ptr<Connection> connect_sqlite(const Url& url);

}  // namespace toolkit::sql
