#pragma once

#include <memory>

#include "toolkit/sql/connection.h"
#include "toolkit/url.h"

namespace toolkit::sql {

std::unique_ptr<Connection> connect_postgresql(const Url& url);

}  // namespace toolkit::sql
