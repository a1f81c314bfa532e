// The SQLite engine: one file in WAL mode with foreign keys on; writers take the file's write lock
// at the start of their transaction (BEGIN IMMEDIATE) and wait for another writer up to the busy
// timeout.
#include "store/engines.h"

#include "store/sql_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace ddc::store::detail {

namespace {

// Prefers the connection's own message, which names the statement's fault, over the generic text
// for the code. Extended result codes are on (see open), so the low byte is masked: an extended
// busy code still gets the note about the write lock.
std::string reason(sqlite3* db, int code) {
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if ((code & 0xff) == SQLITE_BUSY) text += " (another connection holds the database's write lock)";
    return text;
}

// Owns one prepared statement for a single query; copying is deleted so that sqlite3_finalize runs
// exactly once per statement.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) throw StoreError(reason(db, rc));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Entry i of `params` is bound to the name $(i+1): {42, "x"} binds $1 = 42 and $2 = 'x'. Names
    // the SQL never uses are skipped, so one parameter list can serve statements that use only
    // part of it.
    void bind(const std::vector<Param>& params) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const std::string name = "$" + std::to_string(i + 1);
            const int at = sqlite3_bind_parameter_index(stmt_, name.c_str());
            if (at == 0) continue;  // a parameter this statement does not use
            int rc = SQLITE_OK;
            const Param& p = params[i];
            if (std::holds_alternative<std::nullptr_t>(p)) rc = sqlite3_bind_null(stmt_, at);
            else if (const auto* v = std::get_if<int64_t>(&p)) rc = sqlite3_bind_int64(stmt_, at, *v);
            else if (const auto* d = std::get_if<double>(&p)) rc = sqlite3_bind_double(stmt_, at, *d);
            else {
                const auto& s = std::get<std::string>(p);
                // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the binding does not
                // depend on `s` outliving the step.
                rc = sqlite3_bind_text64(stmt_, at, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            if (rc != SQLITE_OK) throw StoreError(reason(db_, rc));
        }
    }

    // Steps until SQLITE_DONE and turns every column into text. Any result other than a row or
    // done throws, and the rows read so far are dropped.
    std::vector<Row> run() {
        std::vector<Row> rows;
        for (;;) {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) return rows;
            if (rc != SQLITE_ROW) throw StoreError(reason(db_, rc));
            Row row;
            const int n = sqlite3_column_count(stmt_);
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(stmt_, c)) {
                case SQLITE_NULL: row.emplace_back(); break;
                case SQLITE_INTEGER: row.emplace_back(std::to_string(sqlite3_column_int64(stmt_, c))); break;
                // %.17g gives enough significant digits to read the same double back, and the
                // longest form, such as "-1.2345678901234567e+308", fits easily in 40 bytes.
                case SQLITE_FLOAT: {
                    char buf[40];
                    std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(stmt_, c));
                    row.emplace_back(buf);
                    break;
                }
                default: {
                    // The text is fetched before its byte count so that the count measures the
                    // text form, and taking the length explicitly keeps any embedded NUL bytes.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
                    row.emplace_back(std::string(text != nullptr ? text : "",
                                                 static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))));
                }
                }
            }
            rows.push_back(std::move(row));
        }
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteTransaction final : public Transaction {
public:
    explicit SqliteTransaction(sqlite3* db) : db_(db) {}
    // Each call prepares its SQL afresh; nothing is cached between queries.
    std::vector<Row> query(std::string_view sql, const std::vector<Param>& params) override {
        Statement s(db_, sql);
        s.bind(params);
        return s.run();
    }
    // A writing transaction holds the whole file already.
    void serialise(int64_t) override {}

private:
    sqlite3* db_;
};

// Claims are kept per file, for every Store of this process on it.
std::mutex claims_mutex;
// Shared by every SqliteStore in the process and guarded by claims_mutex; the first element is the
// file key from open, not the path as written.
std::set<std::pair<std::string, std::string>> claimed;  // (file, gateway)

class SqliteClaim final : public GatewayClaim {
public:
    SqliteClaim(std::string file, std::string gateway) : file_(std::move(file)), gateway_(std::move(gateway)) {}
    // Erasing the pair lets another store on the same file claim the gateway again.
    ~SqliteClaim() override {
        std::lock_guard<std::mutex> lock(claims_mutex);
        claimed.erase({file_, gateway_});
    }
    const std::string& gateway() const override { return gateway_; }

private:
    std::string file_, gateway_;
};

class SqliteStore final : public SqlStore {
public:
    SqliteStore(std::string path, const StoreOptions& options) : path_(std::move(path)) {
        // A constructor that throws runs no destructor: the connection is closed here, however far
        // opening it got (SQLite hands out a handle even when opening fails).
        try {
            try {
                // Open failures are reworded as "sqlite:PATH: cannot open: reason"; migration
                // failures pass through as thrown.
                open(options);
            } catch (const StoreError& e) {
                throw StoreError(describe() + ": cannot open: " + e.what());
            }
            migrate();
        } catch (...) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }
    ~SqliteStore() override { sqlite3_close_v2(db_); }

    std::string describe() const override { return "sqlite:" + path_; }

    // Records any unknown gateways first, in its own transaction, then takes the first free name
    // under the process-wide lock. With names {"a", "b"} and "a" held by another store on the same
    // file, the claim is on "b"; when every name is held, none is returned.
    std::unique_ptr<GatewayClaim> claim_gateway(const std::vector<std::string>& names) override {
        ensure_gateways(names);
        std::lock_guard<std::mutex> lock(claims_mutex);
        for (const auto& name : names)
            if (claimed.insert({key_, name}).second) return std::make_unique<SqliteClaim>(key_, name);
        return nullptr;
    }

protected:
    Engine engine() const override { return Engine::sqlite; }

    void transact(Access access, const std::function<void(Transaction&)>& body) override {
        // BEGIN IMMEDIATE asks for the write lock before the body runs, so a writer waits under
        // the busy timeout before doing any work instead of partway through.
        exec(access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN");
        try {
            SqliteTransaction t(db_);
            body(t);
            exec("COMMIT");
        } catch (...) {
            // SQLite may have rolled back already (then this fails harmlessly).
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    void exec(const char* sql) {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw StoreError(reason(db_, rc));
    }

    // Reads the first column of the first row; no row or NULL gives "". It runs outside transact
    // and only during opening.
    std::string pragma(const std::string& sql) {
        SqliteTransaction t(db_);
        auto rows = t.query(sql, {});
        return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string() : *rows[0][0];
    }

    void open(const StoreOptions& options) {
        namespace fs = std::filesystem;
        if (path_.empty()) throw StoreError("no file named");
        std::error_code ec;
        // An error from the check lands in `ec` and counts as "not there", so creation is
        // attempted next.
        if (!fs::exists(path_, ec)) {
            // A new store is the site's alone: created 0600 before SQLite opens it (its journal
            // files take the same mode).
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) throw StoreError(std::string("cannot create the file: ") + std::strerror(errno));
            if (fd >= 0) ::close(fd);
        } else if (fs::is_directory(path_, ec)) {
            throw StoreError("it is a folder, not a database file");
        }
        // READWRITE without CREATE: the file must already exist, which the step above ensures.
        // NOMUTEX leaves serialising calls to SqlStore's mutex.
        const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) throw StoreError(reason(db_, rc));
        sqlite3_extended_result_codes(db_, 1);
        // SQLite may open a file it cannot write as read-only even when read-write was asked for;
        // such a store is refused here.
        if (sqlite3_db_readonly(db_, "main") == 1) throw StoreError("the database file is read-only");
        sqlite3_busy_timeout(db_, static_cast<int>(options.busy_timeout.count()));
        exec("PRAGMA foreign_keys = ON");
        if (pragma("PRAGMA foreign_keys") != "1") throw StoreError("foreign keys cannot be turned on");
        const std::string mode = pragma("PRAGMA journal_mode = WAL");
        if (mode != "wal") throw StoreError("cannot use write-ahead logging (journal mode stays '" + mode + "')");
        // Nothing counts as stored before it is on the disk.
        exec("PRAGMA synchronous = FULL");
        // The full name SQLite reports makes "site.db" and "./site.db" share one key, and so one
        // set of claims; empty or null falls back to the path as given.
        const char* file = sqlite3_db_filename(db_, "main");
        key_ = file != nullptr && *file != '\0' ? file : path_;
    }

    std::string path_;
    std::string key_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> open_sqlite(const std::string& path, const StoreOptions& options) {
    return std::make_unique<detail::SqliteStore>(path, options);
}

}  // namespace ddc::store::detail
