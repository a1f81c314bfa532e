// What the two engines share: the schema, its migrations and every call's SQL, written once against
// a small transaction interface. An engine supplies connections, transactions and gateway claims.
#pragma once

#include "store/store.h"

#include <functional>
#include <mutex>
#include <string_view>
#include <variant>

namespace ddc::store::detail {

using Param = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Field = std::optional<std::string>;  // a value as text; empty for SQL NULL
using Row = std::vector<Field>;

enum class Engine { sqlite, postgres };

// One open transaction. SQL names its parameters $1, $2, … (both engines read that form).
class Transaction {
public:
    virtual ~Transaction() = default;
    virtual std::vector<Row> query(std::string_view sql, const std::vector<Param>& params = {}) = 0;
    // Holds a lock named `key` until the transaction ends, so that transactions taking the same key
    // run one after the other (a no-op where a writing transaction holds the whole database anyway).
    virtual void serialise(int64_t key) = 0;
};

enum class Access { read, write };

// Lock names for Transaction::serialise.
inline constexpr int64_t kMigrationLock = 0x64646373746f7201;  // migrations
inline constexpr int64_t kRunLock = 0x64646373746f7202;        // finding or starting a run

class SqlStore : public Store {
public:
    int schema_version() override;
    void add_gateway(const std::string& name, const std::string& address) override;
    int64_t record_device(const std::string& gateway, const DeviceIdentity& identity, bool served,
                          const std::string& status) override;
    std::vector<DeviceRecord> devices() override;
    std::optional<DeviceRecord> find_device(const std::string& unique_id_or_tag) override;
    int64_t store_upload(const UploadRecord& upload, std::optional<int64_t> run) override;
    std::optional<UploadRecord> latest_upload(int64_t device) override;
    std::optional<UploadRecord> approved_upload(int64_t device) override;
    void approve(int64_t upload, const std::string& by) override;
    int64_t begin_run(const std::string& kind) override;
    void mark_done(int64_t run, int64_t device) override;
    std::vector<int64_t> done_in_run(int64_t run) override;
    void finish_run(int64_t run) override;
    void log_event(const EventRecord& event) override;
    std::vector<EventRecord> events(std::optional<int64_t> device) override;

protected:
    virtual Engine engine() const = 0;
    // Runs `body` in one transaction: committed when it returns, rolled back when it throws. Engine
    // failures become StoreError with the engine's reason (the caller adds what was being done).
    virtual void transact(Access access, const std::function<void(Transaction&)>& body) = 0;

    // Brings the schema to the current version, one transaction per migration.
    void migrate();
    // Inserts the gateways among `names` that are not recorded yet (with no address).
    void ensure_gateways(const std::vector<std::string>& names);

    // One call: serialised with the others, its failures named after the store and `what`.
    template <class Body>
    void call(const std::string& what, Access access, Body&& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        run_locked(what, access, body);
    }
    void run_locked(const std::string& what, Access access, const std::function<void(Transaction&)>& body);

    std::mutex mutex_;
};

// The current time in UTC, ISO 8601 to the second ("2026-12-13T15:04:05Z").
std::string now_utc();

// The schema's migrations, in order; migration i brings the schema to version i + 1.
struct Migration {
    std::string_view what;
    std::vector<std::string_view> statements;  // with {id} and {real} for the engine's types
};
const std::vector<Migration>& migrations();
std::string render_for(Engine engine, std::string_view statement);

}  // namespace ddc::store::detail
