#include "toolkit/sql/mariadb.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <mutex>

#include "toolkit/lists.h"
#include "toolkit/os/blocking.h"
#include "toolkit/raii.h"
#include "toolkit/text.h"

namespace toolkit::sql {
namespace {

constexpr Dialect MARIADB{
    .begin = "START TRANSACTION",
    .for_update = "FOR UPDATE",
    .integer_list = "SELECT n FROM JSON_TABLE(?, '$[*]' COLUMNS (n BIGINT PATH '$')) AS list",
    .count_tables =
        "SELECT COUNT(*) FROM information_schema.tables "
        "WHERE table_schema = DATABASE() AND table_name = ?",
    .key_column = "INTEGER PRIMARY KEY AUTO_INCREMENT",
    .date_time = "DATETIME(6)",
    .long_text = "LONGTEXT",
    .table_options = "ENGINE = InnoDB CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin",
};

// With the idle time-out, the server frees the locks of a machine that has vanished.
constexpr auto SESSION_SETUP =
    "SET sql_mode = 'STRICT_ALL_TABLES', autocommit = 1, wait_timeout = 600";

/// Room for any number or time as text; the library's own measure covers only strings.
constexpr unsigned long MIN_FIELD_SIZE = 64;

using Prepared = Owned<MYSQL_STMT, mysql_stmt_close>;

/// The library only reads through the pointers that it is given.
MYSQL_BIND bind_value(const Value& value) {
    MYSQL_BIND bound{};
    bound.buffer_type = MYSQL_TYPE_NULL;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        bound.buffer_type = MYSQL_TYPE_LONGLONG;
        bound.buffer = const_cast<std::int64_t*>(integer);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        bound.buffer_type = MYSQL_TYPE_STRING;
        bound.buffer = const_cast<char*>(text->data());
        bound.buffer_length = text->size();
    }
    return bound;
}

/// Receives one column of a result, as text.
struct Cell {
    std::string buffer;
    unsigned long length = 0;
    my_bool is_null = 0;

    MYSQL_BIND bind(const MYSQL_FIELD& column) {
        buffer.resize(std::max(column.max_length, MIN_FIELD_SIZE));
        MYSQL_BIND bound{};
        bound.buffer_type = MYSQL_TYPE_STRING;
        bound.buffer = buffer.data();
        bound.buffer_length = buffer.size();
        bound.length = &length;
        bound.is_null = &is_null;
        return bound;
    }

    Field field() const {
        if (is_null != 0) return Null{};
        return std::string_view(buffer).substr(0, length);
    }
};

class MariadbConnection final : public Connection {
public:
    explicit MariadbConnection(const Url& url) : server_(mysql_init(nullptr)) {
        set_option(MYSQL_OPT_CONNECT_TIMEOUT, CONNECT_TIMEOUT.count());
        set_option(MYSQL_OPT_READ_TIMEOUT, STATEMENT_TIMEOUT.count());
        set_option(MYSQL_OPT_WRITE_TIMEOUT, STATEMENT_TIMEOUT.count());
        set_option(MYSQL_OPT_LOCAL_INFILE, 0);
        mysql_options(server_.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        mysql_options(server_.get(), MYSQL_INIT_COMMAND, SESSION_SETUP);
        const auto port = static_cast<unsigned>(parse_integer(url.port).value_or(0));
        if (mysql_real_connect(server_.get(), url.host.c_str(), url.user.c_str(),
                               url.password.c_str(), url.path.c_str(), port, nullptr,
                               CLIENT_FOUND_ROWS) == nullptr) {
            throw ConnectionError(
                fmt::format("Cannot connect to the database: {}", mysql_error(server_.get())));
        }
    }

    const Dialect& dialect() const override { return MARIADB; }

    // Lock names are shared by all databases of a server.
    bool try_lock(std::int64_t key) override {
        return query_integer({"SELECT GET_LOCK(MD5(CONCAT(DATABASE(), ?)), 0)", {key}}) == 1;
    }

    void unlock(std::int64_t key) override {
        execute({"SELECT RELEASE_LOCK(MD5(CONCAT(DATABASE(), ?)))", {key}});
    }

    bool holds_lock(std::int64_t key) override {
        return query_integer({"SELECT IS_USED_LOCK(MD5(CONCAT(DATABASE(), ?))) = CONNECTION_ID()",
                              {key}}) == 1;
    }

private:
    std::int64_t run(const Statement& statement, const RowHandler& on_row) override {
        const Prepared prepared(mysql_stmt_init(server_.get()));
        auto values = collect(statement.values, bind_value);
        const auto& text = statement.text;
        if (mysql_stmt_prepare(prepared.get(), text.data(), text.size()) != 0 ||
            mysql_stmt_bind_param(prepared.get(), values.data()) != 0 ||
            mysql_stmt_execute(prepared.get()) != 0) {
            fail(prepared);
        }
        if (mysql_stmt_field_count(prepared.get()) > 0) fetch_rows(prepared, on_row);
        return static_cast<std::int64_t>(mysql_stmt_affected_rows(prepared.get()));
    }

    bool closed_by_server() const override { return is_readable(mysql_get_socket(server_.get())); }

    void set_option(mysql_option option, std::int64_t value) {
        const auto number = static_cast<unsigned>(value);
        mysql_options(server_.get(), option, &number);
    }

    static void fetch_rows(const Prepared& prepared, const RowHandler& on_row) {
        const my_bool measure = 1;
        mysql_stmt_attr_set(prepared.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &measure);
        if (mysql_stmt_store_result(prepared.get()) != 0) fail(prepared);

        const Owned<MYSQL_RES, mysql_free_result> columns(
            mysql_stmt_result_metadata(prepared.get()));
        std::vector<Cell> cells(mysql_num_fields(columns.get()));
        std::vector<MYSQL_BIND> bound;
        bound.reserve(cells.size());
        for (auto& cell : cells) bound.push_back(cell.bind(*mysql_fetch_field(columns.get())));
        if (mysql_stmt_bind_result(prepared.get(), bound.data()) != 0) fail(prepared);

        for (int status = 0; (status = mysql_stmt_fetch(prepared.get())) != MYSQL_NO_DATA;) {
            if (status != 0) fail(prepared);
            on_row(collect(cells, &Cell::field));
        }
    }

    [[noreturn]] static void fail(const Prepared& prepared) {
        const auto code = mysql_stmt_errno(prepared.get());
        if (IS_MYSQL_ERROR(code) || IS_MARIADB_ERROR(code)) {  // Raised by the client library.
            throw ConnectionError(
                fmt::format("The connection to the database broke or stalled (error {}).", code));
        }
        throw_for_state(mysql_stmt_sqlstate(prepared.get()));
    }

    Owned<MYSQL, mysql_close> server_;
};

}  // namespace

std::unique_ptr<Connection> connect_mariadb(const Url& url) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mysql_library_init(0, nullptr, nullptr); });
    about_to_block();
    return std::make_unique<MariadbConnection>(url);
}

}  // namespace toolkit::sql
