// The PostgreSQL engine: one connection for the calls, reconnected after it breaks, and one more
// per gateway claim, whose open transaction holds the gateway's row lock until the claim goes or
// the worker dies (the server then ends the transaction and frees the row).
#include "store/engines.h"
#include "store/sql_store.h"

#include <pqxx/pqxx>

namespace ddc::store::detail {

namespace {

// Returns -1 for any character that is not a hex digit, which is how percent_decoded tells a valid
// escape from an invalid one.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape is decoded only when two hex digits follow the '%'. Otherwise the '%' is
        // copied unchanged, so "a%4" stays "a%4" while "p%40w" becomes "p@w".
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The password texts a URL holds (as written and decoded): libpq repeats a URL it cannot parse in
// its messages, so these are blotted out of every message passed on.
std::vector<std::string> passwords_in(const std::string& url) {
    std::vector<std::string> found;
    // The user-info part ends at the last '@' before any query. The password is whatever lies
    // between the first ':' after the scheme and that '@'.
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return found;
    const std::size_t start = scheme + 3;
    std::size_t query = url.find('?', start);
    if (query == std::string::npos) query = url.size();
    const auto at = url.rfind('@', query);
    if (at != std::string::npos && at >= start) {
        const auto colon = url.find(':', start);
        if (colon != std::string::npos && colon < at) found.push_back(url.substr(colon + 1, at - colon - 1));
    }
    // The query part is split at '&', and the values of password= and sslpassword= are collected.
    for (std::size_t from = query + 1; from < url.size();) {
        std::size_t end = url.find('&', from);
        if (end == std::string::npos) end = url.size();
        const std::string pair = url.substr(from, end - from);
        const auto eq = pair.find('=');
        if (eq != std::string::npos && (pair.substr(0, eq) == "password" || pair.substr(0, eq) == "sslpassword"))
            found.push_back(pair.substr(eq + 1));
        from = end + 1;
    }
    const std::size_t raw = found.size();
    for (std::size_t i = 0; i < raw; ++i) found.push_back(percent_decoded(found[i]));
    return found;
}

class PgTransaction final : public Transaction {
public:
    explicit PgTransaction(pqxx::work& work) : work_(work) {}

    // Every parameter is sent as text, and a null parameter is sent as a null pointer, which
    // becomes SQL NULL. A double is written with %.17g so that it reads back as the same value.
    std::vector<Row> query(std::string_view sql, const std::vector<Param>& params) override {
        std::vector<std::optional<std::string>> texts;
        texts.reserve(params.size());
        for (const Param& p : params) {
            if (std::holds_alternative<std::nullptr_t>(p)) texts.emplace_back();
            else if (const auto* v = std::get_if<int64_t>(&p)) texts.emplace_back(std::to_string(*v));
            else if (const auto* d = std::get_if<double>(&p)) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", *d);
                texts.emplace_back(buf);
            } else texts.emplace_back(std::get<std::string>(p));
        }
        std::vector<const char*> values;
        // The pointers point into texts, so texts must stay alive until exec_params has returned.
        for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
        const pqxx::result result = work_.exec_params(std::string(sql), pqxx::prepare::make_dynamic_params(values));
        std::vector<Row> rows;
        rows.reserve(result.size());
        for (const auto& r : result) {
            Row row;
            for (const auto& f : r) {
                // A NULL field becomes an empty optional, which keeps it apart from an empty
                // string.
                if (f.is_null()) row.emplace_back();
                else row.emplace_back(std::string(f.c_str(), f.size()));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // The advisory lock lasts for the transaction and is released at commit or abort. Two
    // transactions using the same key therefore run one after the other.
    void serialise(int64_t key) override { work_.exec_params("SELECT pg_advisory_xact_lock($1)", std::to_string(key)); }

private:
    pqxx::work& work_;
};

class PgClaim final : public GatewayClaim {
public:
    // Holds the claim's own connection and its open transaction. The gateway row lock lives
    // exactly as long as this object.
    PgClaim(std::unique_ptr<pqxx::connection> connection, std::unique_ptr<pqxx::work> work, std::string gateway)
        : connection_(std::move(connection)), work_(std::move(work)), gateway_(std::move(gateway)) {}
    ~PgClaim() override {
        try {
            // Aborting ends the transaction and frees the row. The transaction is destroyed before
            // the connection it runs on.
            work_->abort();
        } catch (...) {
            // The connection is gone already, and the lock with it.
        }
        work_.reset();
        connection_.reset();
    }
    const std::string& gateway() const override { return gateway_; }

private:
    std::unique_ptr<pqxx::connection> connection_;
    std::unique_ptr<pqxx::work> work_;
    std::string gateway_;
};

class PostgresStore final : public SqlStore {
public:
    PostgresStore(const std::string& url, const StoreOptions& options)
        : shown_(without_password(url)), secrets_(passwords_in(url)), conninfo_(url) {
        // A connect_timeout is appended only when the URL has none, with a floor of 1 second. It
        // is joined with '?' or '&' depending on whether a query already exists. It goes into
        // conninfo_ only, never into the shown text.
        if (url.find("connect_timeout=") == std::string::npos)
            conninfo_ += std::string(url.find('?') == std::string::npos ? "?" : "&") +
                         "connect_timeout=" + std::to_string(std::max<long long>(1, options.connect_timeout.count()));
        try {
            // A connection failure is reported with the password-free form of the URL in front.
            connection_ = connect();
        } catch (const StoreError& e) {
            throw StoreError(describe() + ": " + e.what());
        }
        migrate();
    }

    std::string describe() const override { return shown_; }

    // The gateway rows are made sure to exist first, through the shared connection. Then each
    // claim opens a fresh connection and tries the names in order. SKIP LOCKED passes over rows
    // that another claim holds, so the first free row is locked and returned. The result is null
    // when every row is held.
    std::unique_ptr<GatewayClaim> claim_gateway(const std::vector<std::string>& names) override {
        ensure_gateways(names);
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            auto connection = connect();
            auto work = std::make_unique<pqxx::work>(*connection, "claim");
            // The claim's transaction stays open as long as the claim: no server limit may end it. Its
            // lock is one that rows referring to the gateway (devices, events) do not wait for.
            work->exec("SET LOCAL idle_in_transaction_session_timeout = 0");
            for (const auto& name : names) {
                if (!work->exec_params("SELECT name FROM gateways WHERE name = $1 FOR NO KEY UPDATE SKIP LOCKED", name).empty())
                    return std::make_unique<PgClaim>(std::move(connection), std::move(work), name);
            }
            // Nothing was locked, so the transaction and its connection are dropped at once.
            work->abort();
            return nullptr;
        } catch (const StoreError& e) {
            throw StoreError(describe() + ": cannot claim a gateway: " + e.what());
        } catch (const std::exception& e) {
            throw StoreError(describe() + ": cannot claim a gateway: " + scrub(e.what()));
        }
    }

protected:
    Engine engine() const override { return Engine::postgres; }

    // The shared connection is reopened lazily before each call. The body runs in a single
    // transaction that commits only if the body returns. If the body throws, the transaction's
    // destructor aborts it.
    void transact(Access, const std::function<void(Transaction&)>& body) override {
        if (!connection_ || !connection_->is_open()) connection_ = connect();
        try {
            pqxx::work work(*connection_);
            PgTransaction t(work);
            body(t);
            work.commit();
        } catch (const pqxx::in_doubt_error& e) {
            // After a broken or doubtful commit, the connection is dropped so that the next call
            // reconnects. A plain failure keeps the connection.
            connection_.reset();
            throw StoreError("the connection broke while committing, so whether this was stored is unknown (" +
                             scrub(e.what()) + ")");
        } catch (const pqxx::broken_connection& e) {
            connection_.reset();
            throw StoreError("the connection to the server broke, nothing of this was stored (" + scrub(e.what()) +
                             ")");
        } catch (const pqxx::failure& e) {
            throw StoreError(scrub(e.what()));
        }
    }

private:
    // Each non-empty secret is replaced by "***". An empty secret is skipped because it would
    // match at every position. The search resumes 3 characters on, past the inserted "***". The
    // server's multi-line message is then joined with "; ", so "ERROR:  x\nDETAIL:  y\n" becomes
    // "x; DETAIL:  y".
    std::string scrub(std::string text) const {
        for (const auto& secret : secrets_) {
            if (secret.empty()) continue;
            for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
                text.replace(at, secret.size(), "***");
        }
        // The server's "ERROR:  …\nDETAIL:  …" on one line, without the prefix.
        if (text.rfind("ERROR:  ", 0) == 0) text.erase(0, 8);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // The search resumes at the replaced position, and "; " holds no newline, so the loop
        // advances.
        for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "; ");
        return text;
    }

    // Any exception from opening the connection is turned into a scrubbed StoreError.
    std::unique_ptr<pqxx::connection> connect() const {
        try {
            return std::make_unique<pqxx::connection>(conninfo_);
        } catch (const std::exception& e) {
            throw StoreError("cannot connect: " + scrub(e.what()));
        }
    }

    // shown_ is used in every message, secrets_ drives scrub, and conninfo_ is what actually
    // connects, with the timeout added.
    std::string shown_;
    std::vector<std::string> secrets_;
    std::string conninfo_;
    std::unique_ptr<pqxx::connection> connection_;
};

}  // namespace

std::unique_ptr<Store> open_postgres(const std::string& url, const StoreOptions& options) {
    return std::make_unique<PostgresStore>(url, options);
}

}  // namespace ddc::store::detail
