#include "toolkit/sql/engine.h"

#include "toolkit/sql/mariadb.h"
#include "toolkit/sql/postgresql.h"
#include "toolkit/sql/sqlite.h"

namespace toolkit::sql {
namespace {

Connector connector_for(std::string_view text) {
    const auto url = Url::parse(text);
    if (url.scheme == "sqlite") return std::bind_front(connect_sqlite, url);
    if (url.scheme == "mysql") return std::bind_front(connect_mariadb, url);
    if (url.scheme == "postgresql") return std::bind_front(connect_postgresql, url);
    throw Error("The database engine must be sqlite, mysql or postgresql, not " + url.scheme + ".");
}

}  // namespace

Engine::Engine(std::string_view url, PoolSettings settings)
    : pool_(connector_for(url), settings), locks_(connector_for(url)) {}

}  // namespace toolkit::sql
