#include "toolkit/sql/connection.h"

#include <fmt/format.h>
#include <poll.h>

#include "toolkit/os/blocking.h"

namespace toolkit::sql {

std::int64_t Connection::execute(const Statement& statement, const RowHandler& on_row) {
    for (const auto& value : statement.values) {
        const auto* text = std::get_if<std::string>(&value);
        if (text != nullptr && !is_storable(*text)) {
            throw Error("Text for the database must be valid UTF-8 without NUL characters.");
        }
    }
    if (may_block(statement)) about_to_block();
    try {
        return run(statement, on_row ? on_row : [](Row) {});
    } catch (const ConnectionError&) {
        abandon();
        throw;
    }
}

std::int64_t Connection::query_integer(const Statement& statement) {
    std::int64_t result = 0;
    execute(statement, [&](Row row) { result = to_integer(row.front()); });
    return result;
}

void Connection::transaction(const std::function<void()>& work) {
    execute({std::string(dialect().begin)});
    try {
        work();
        execute({"COMMIT"});
    } catch (...) {
        try {
            if (is_usable()) execute({"ROLLBACK"});
        } catch (const Error&) {
            abandon();  // Closing the connection rolls back as well.
        }
        throw;
    }
}

bool Connection::is_readable(int socket) {
    pollfd wanted{.fd = socket, .events = POLLIN};
    return socket < 0 || ::poll(&wanted, 1, 0) != 0;
}

void Connection::throw_for_state(std::string_view state) {
    const auto describe = [&](std::string_view what) {
        return fmt::format("The database {} (SQLSTATE {}).", what, state);
    };
    const auto group = state.substr(0, 2);
    if (group == "08" || group == "57") throw ConnectionError(describe("ended the connection"));
    if (group == "23") throw IntegrityError(describe("refused a change that breaks a constraint"));
    if (group == "22") throw Error(describe("refused a value that does not fit its column"));
    if (group == "40") throw Error(describe("gave up a statement that collided with another"));
    if (group == "42") {
        throw Error(describe("refused the statement: a migration or a right may be missing"));
    }
    throw Error(describe("could not run the statement"));
}

}  // namespace toolkit::sql
