#include "toolkit/sql/migrate.h"

#include <map>

#include "toolkit/fill.h"
#include "toolkit/os/files.h"
#include "toolkit/text.h"

namespace toolkit::sql {
namespace {

constexpr std::chrono::minutes LOCK_PATIENCE{10};

std::map<std::int64_t, std::filesystem::path> scripts_of(const std::filesystem::path& repository) {
    std::map<std::int64_t, std::filesystem::path> scripts;
    for (const auto& path : list_directory(repository, "[0-9]*_*.sql")) {
        const auto version = parse_integer(partition(path.filename().native(), '_').first);
        if (!version || !scripts.emplace(*version, path).second) {
            throw Error("The migration " + path.native() + " has no number of its own.");
        }
    }
    if (scripts.empty()) throw Error("There are no migrations in " + repository.native() + ".");
    return scripts;
}

void run_script(Connection& connection, std::string_view script) {
    std::string code;
    for (const auto line : split(script, '\n')) {
        if (!trim_left(line).starts_with("--")) code.append(line).append("\n");
    }
    const auto& dialect = connection.dialect();
    code = fill(code, {{"key_column", std::string(dialect.key_column)},
                       {"date_time", std::string(dialect.date_time)},
                       {"long_text", std::string(dialect.long_text)},
                       {"table_options", std::string(dialect.table_options)}});
    for (const auto statement : split(code, ';')) {
        if (!trim(statement).empty()) connection.execute({std::string(statement)});
    }
}

}  // namespace

std::int64_t repository_version(const std::filesystem::path& repository) {
    return scripts_of(repository).rbegin()->first;
}

std::int64_t applied_version(Connection& connection) {
    const Statement count_tables{std::string(connection.dialect().count_tables),
                                 {"migrate_version"}};
    if (connection.query_integer(count_tables) == 0) return 0;
    return connection.query_integer({"SELECT MAX(version) FROM migrate_version"});
}

std::int64_t upgrade(Engine& engine, const std::filesystem::path& repository) {
    const auto scripts = scripts_of(repository);
    const auto lock = engine.lock("migrations", LOCK_PATIENCE);
    const auto connection = engine.connect();
    connection->execute(
        {"CREATE TABLE IF NOT EXISTS migrate_version (version INTEGER PRIMARY KEY)"});
    for (const auto& [version, script] : scripts) {
        if (version <= applied_version(*connection)) continue;
        connection->transaction([&] {
            run_script(*connection, read_file(script));
            connection->execute({"INSERT INTO migrate_version (version) VALUES (?)", {version}});
        });
    }
    return applied_version(*connection);
}

}  // namespace toolkit::sql
