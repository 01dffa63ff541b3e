#include "toolkit/sql/sqlite.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <unordered_map>

#include "toolkit/os/files.h"
#include "toolkit/raii.h"

namespace toolkit::sql {
namespace {

constexpr Dialect SQLITE{
    .begin = "BEGIN IMMEDIATE",
    .for_update = "",
    .integer_list = "SELECT value FROM json_each(?)",
    .count_tables = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
    .key_column = "INTEGER PRIMARY KEY AUTOINCREMENT",
    .date_time = "DATETIME",
    .long_text = "TEXT",
    .table_options = "",
};

constexpr std::size_t MAX_PREPARED = 64;
constexpr mode_t PRIVATE_MODE = 0600;

Field read_field(sqlite3_stmt* statement, int column) {
    sqlite3_value* value = sqlite3_column_value(statement, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return Null{};
    if (type == SQLITE_INTEGER) return std::int64_t{sqlite3_value_int64(value)};
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

int bind(sqlite3_stmt* statement, int position, const Value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return sqlite3_bind_int64(statement, position, *integer);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    return sqlite3_bind_null(statement, position);
}

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) {
        // Left to itself, SQLite would make a new file readable by everyone.
        ::mknod(path.c_str(), S_IFREG | PRIVATE_MODE, 0);
        sqlite3* opened = nullptr;
        const int status = sqlite3_open_v2(
            path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        database_.reset(opened);
        if (status != SQLITE_OK) {
            throw ConnectionError(
                fmt::format("Cannot open the database {}: {}.", path, sqlite3_errstr(status)));
        }
        open_lock_file(path);
        sqlite3_busy_timeout(opened, std::chrono::milliseconds(STATEMENT_TIMEOUT).count());
        check(sqlite3_exec(opened, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
        use_write_ahead_log();
    }

    const Dialect& dialect() const override { return SQLITE; }
    bool try_lock(std::int64_t key) override { return set_lock(key, F_WRLCK); }
    void unlock(std::int64_t key) override { set_lock(key, F_UNLCK); }

    /// The lock belongs to the open file, which no server can take away.
    bool holds_lock(std::int64_t /*key*/) override { return true; }

private:
    std::int64_t run(const Statement& statement, const RowHandler& on_row) override {
        sqlite3_stmt* prepared = prepare(statement.text);
        const OnExit reset([&] { sqlite3_reset(prepared); });
        int position = 0;
        for (const auto& value : statement.values) check(bind(prepared, ++position, value));

        std::vector<Field> row(static_cast<std::size_t>(sqlite3_column_count(prepared)));
        while (check(sqlite3_step(prepared)) == SQLITE_ROW) {
            int column = 0;
            for (auto& field : row) field = read_field(prepared, column++);
            on_row(row);
        }
        return sqlite3_changes64(database_.get());
    }

    bool closed_by_server() const override { return false; }

    /// A reader waits for nobody.
    bool may_block(const Statement& statement) override {
        return !statement.text.starts_with("SELECT");
    }

    sqlite3_stmt* prepare(const std::string& text) {
        if (const auto found = prepared_.find(text); found != prepared_.end()) {
            return found->second.get();
        }
        if (prepared_.size() == MAX_PREPARED) prepared_.clear();
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(database_.get(), text.c_str(), -1, &statement, nullptr));
        prepared_[text].reset(statement);
        return statement;
    }

    int check(int status) const {
        if (status == SQLITE_OK || status == SQLITE_ROW || status == SQLITE_DONE) return status;
        const auto message =
            fmt::format("The database failed: {}.", sqlite3_errmsg(database_.get()));
        if (status == SQLITE_CONSTRAINT) throw IntegrityError(message);
        throw Error(message);
    }

    /// The file gets the database's owner, so that a command run by root locks nobody out.
    void open_lock_file(const std::string& path) {
        lock_file_.emplace(path + "-locks", O_RDWR | O_CREAT, PRIVATE_MODE);
        struct stat database{};
        if (::geteuid() == 0 && ::stat(path.c_str(), &database) == 0) {
            std::ignore = ::fchown(lock_file_->get(), database.st_uid, database.st_gid);
        }
    }

    /// With the log, readers and the writer do not wait for each other. The switch ignores the
    /// busy time-out, so connections make it one after the other.
    void use_write_ahead_log() {
        ::flock(lock_file_->get(), LOCK_EX);
        const OnExit release([&] { ::flock(lock_file_->get(), LOCK_UN); });
        check(
            sqlite3_exec(database_.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr));
    }

    /// Each key stands for one byte of the lock file.
    bool set_lock(std::int64_t key, short type) {
        struct flock range{.l_type = type, .l_whence = SEEK_SET, .l_start = key, .l_len = 1};
        return ::fcntl(lock_file_->get(), F_OFD_SETLK, &range) == 0;
    }

    Owned<sqlite3, sqlite3_close> database_;
    std::unordered_map<std::string, Owned<sqlite3_stmt, sqlite3_finalize>> prepared_;
    std::optional<Descriptor> lock_file_;
};

}  // namespace

std::unique_ptr<Connection> connect_sqlite(const Url& url) {
    return std::make_unique<SqliteConnection>(url.path);
}

}  // namespace toolkit::sql
