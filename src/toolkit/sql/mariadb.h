#pragma once

#include <memory>

#include "toolkit/sql/connection.h"
#include "toolkit/url.h"

namespace toolkit::sql {

/// Needs MariaDB 10.6 or later.
std::unique_ptr<Connection> connect_mariadb(const Url& url);

}  // namespace toolkit::sql
