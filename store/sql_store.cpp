// Every call of the store, once for both engines.
#include "store/sql_store.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>

namespace ddc::store::detail {

namespace {

// The whole field must be a base-10 integer, so "12x" or " 12" throws. A NULL field throws too.
int64_t as_int(const Field& f) {
    if (!f) throw StoreError("a value the store returned is missing");
    int64_t v = 0;
    auto r = std::from_chars(f->data(), f->data() + f->size(), v);
    if (r.ec != std::errc() || r.ptr != f->data() + f->size())
        throw StoreError("the store returned '" + *f + "' where a whole number belongs");
    return v;
}

// The whole field must be consumed by strtod, which reads up to the terminating NUL.
double as_real(const Field& f) {
    if (!f) throw StoreError("a value the store returned is missing");
    char* end = nullptr;
    double v = std::strtod(f->c_str(), &end);
    if (end != f->c_str() + f->size()) throw StoreError("the store returned '" + *f + "' where a number belongs");
    return v;
}

// A NULL field becomes an empty string.
std::string as_text(const Field& f) { return f ? *f : std::string(); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The id is lower-cased and must be exactly 10 hex digits. For example, "00AB12CD34" is stored as
// "00ab12cd34", so upper and lower case never make two devices.
std::string normal_unique_id(const std::string& id) {
    std::string out = lower(id);
    bool hex = out.size() == 10;
    for (char c : out) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) throw StoreError("unique id '" + id + "' is not ten hex digits");
    return out;
}

// The column order here is the field order device_from reads by index.
constexpr std::string_view kDeviceColumns =
    "d.id, g.name, d.unique_id, d.manufacturer, d.device_type, d.device_id, d.device_revision, d.tag,"
    " d.served, d.last_seen, d.status FROM devices d JOIN gateways g ON g.id = d.gateway_id";

// Reading is by position, and at() throws if a row is shorter than the column list. served is
// stored as 0 or 1.
DeviceRecord device_from(const Row& r) {
    DeviceRecord d;
    d.id = as_int(r.at(0));
    d.gateway = as_text(r.at(1));
    d.identity.unique_id = as_text(r.at(2));
    d.identity.manufacturer = static_cast<uint16_t>(as_int(r.at(3)));
    d.identity.device_type = static_cast<uint16_t>(as_int(r.at(4)));
    d.identity.device_id = static_cast<uint32_t>(as_int(r.at(5)));
    d.identity.device_revision = static_cast<uint8_t>(as_int(r.at(6)));
    d.identity.tag = as_text(r.at(7));
    d.served = as_int(r.at(8)) != 0;
    d.last_seen = as_text(r.at(9));
    d.status = as_text(r.at(10));
    return d;
}

// The column order matches upload_from's indexes.
constexpr std::string_view kUploadColumns =
    "u.id, u.device_id, u.taken_at, u.data_set, u.complete, u.transactions, u.bytes, u.wire_seconds";

UploadRecord upload_from(const Row& r) {
    UploadRecord u;
    u.id = as_int(r.at(0));
    u.device = as_int(r.at(1));
    u.taken_at = as_text(r.at(2));
    u.data_set = as_text(r.at(3));
    u.complete = as_int(r.at(4)) != 0;
    u.figures.transactions = static_cast<std::size_t>(as_int(r.at(5)));
    u.figures.bytes = static_cast<std::size_t>(as_int(r.at(6)));
    u.figures.wire_seconds = as_real(r.at(7));
    return u;
}

// Inserts the gateway with an empty address when it is missing, then reads its id. The call works
// whether the row is new or existing.
int64_t gateway_id(Transaction& t, const std::string& name) {
    t.query("INSERT INTO gateways (name, address) VALUES ($1, '') ON CONFLICT (name) DO NOTHING", {name});
    return as_int(t.query("SELECT id FROM gateways WHERE name = $1", {name}).at(0).at(0));
}

// The gateway a device sits behind; throws when there is no such device.
std::string device_gateway(Transaction& t, int64_t device) {
    auto rows = t.query("SELECT g.name FROM devices d JOIN gateways g ON g.id = d.gateway_id WHERE d.id = $1", {device});
    if (rows.empty()) throw StoreError("no device " + std::to_string(device));
    return as_text(rows[0].at(0));
}

// Throws unless `run` exists and is not finished.
void check_open_run(Transaction& t, int64_t run) {
    auto rows = t.query("SELECT finished_at FROM runs WHERE id = $1", {run});
    if (rows.empty()) throw StoreError("no run " + std::to_string(run));
    if (rows[0].at(0)) throw StoreError("run " + std::to_string(run) + " is finished");
}

void add_event(Transaction& t, const std::string& at, const std::string& gateway, std::optional<int64_t> device,
               const std::string& kind, const std::string& text) {
    // An empty time means now. A missing device is stored as NULL.
    t.query("INSERT INTO events (at, gateway, device_id, kind, text) VALUES ($1, $2, $3, $4, $5)",
            {at.empty() ? now_utc() : at, gateway, device ? Param(*device) : Param(nullptr), kind, text});
}

// Rounds to one decimal place, so 2.46 becomes "2.5".
std::string format_seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

}  // namespace

// Produces a UTC time at second resolution with a fixed-width layout, so stored texts sort in time
// order.
std::string now_utc() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Runs the body once through the engine's transact and prefixes any failure with the store's
// description and what was being attempted.
void SqlStore::run_locked(const std::string& what, Access access, const std::function<void(Transaction&)>& body) {
    try {
        transact(access, body);
    } catch (const std::exception& e) {
        throw StoreError(describe() + ": " + what + ": " + e.what());
    }
}

// Each pass applies one migration in its own transaction, under the migration advisory lock, so
// concurrent workers apply each step only once. Version N means list[N-1] has been applied. For
// example, a new database with 3 migrations takes four passes, where the fourth sees version 3 and
// stops. A version above the list throws instead of touching the schema.
void SqlStore::migrate() {
    const auto& list = migrations();
    const int latest = static_cast<int>(list.size());
    for (bool done = false; !done;) {
        call("cannot bring the schema up to date", Access::write, [&](Transaction& t) {
            t.serialise(kMigrationLock);
            t.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
            auto rows = t.query("SELECT MAX(version) FROM schema_version");
            const int64_t at = rows.at(0).at(0) ? as_int(rows[0][0]) : 0;
            if (at > latest)
                throw StoreError("the schema is at version " + std::to_string(at) +
                                 ", newer than this program knows (" + std::to_string(latest) + ")");
            if (at == latest) {
                done = true;
                return;
            }
            for (std::string_view statement : list[static_cast<std::size_t>(at)].statements)
                t.query(render_for(engine(), statement));
            t.query("INSERT INTO schema_version (version, applied_at) VALUES ($1, $2)", {at + 1, now_utc()});
        });
    }
}

// All names are recorded in one transaction, so an empty name aborts every insert of the call.
void SqlStore::ensure_gateways(const std::vector<std::string>& names) {
    call("cannot record the gateways", Access::write, [&](Transaction& t) {
        for (const auto& name : names) {
            if (name.empty()) throw StoreError("a gateway has an empty name");
            gateway_id(t, name);
        }
    });
}

// A table with no rows reads as version 0.
int SqlStore::schema_version() {
    int64_t v = 0;
    call("cannot read the schema version", Access::read, [&](Transaction& t) {
        auto rows = t.query("SELECT MAX(version) FROM schema_version");
        v = rows.at(0).at(0) ? as_int(rows[0][0]) : 0;
    });
    return static_cast<int>(v);
}

// The insert leaves an existing row alone, and the update touches that row only when its address
// differs.
void SqlStore::add_gateway(const std::string& name, const std::string& address) {
    call("cannot record gateway '" + name + "'", Access::write, [&](Transaction& t) {
        if (name.empty()) throw StoreError("the gateway's name is empty");
        // An address as recorded changes nothing, so a gateway another worker holds is not waited for.
        t.query("INSERT INTO gateways (name, address) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING", {name, address});
        t.query("UPDATE gateways SET address = $2 WHERE name = $1 AND address <> $2", {name, address});
    });
}

// The row is upserted by the normalised unique id, so a device seen again keeps its id while its
// gateway, identity, tag, served flag and status are overwritten. last_seen is always the time of
// this call. RETURNING gives the id for both a new and an updated row.
int64_t SqlStore::record_device(const std::string& gateway, const DeviceIdentity& identity, bool served,
                                const std::string& status) {
    int64_t id = 0;
    call("cannot record device '" + identity.unique_id + "'", Access::write, [&](Transaction& t) {
        const std::string unique = normal_unique_id(identity.unique_id);
        if (gateway.empty()) throw StoreError("the gateway's name is empty");
        const int64_t gw = gateway_id(t, gateway);
        auto rows = t.query(
            "INSERT INTO devices (unique_id, gateway_id, manufacturer, device_type, device_id, device_revision, tag,"
            " served, last_seen, status) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
            " ON CONFLICT (unique_id) DO UPDATE SET gateway_id = excluded.gateway_id,"
            " manufacturer = excluded.manufacturer, device_type = excluded.device_type,"
            " device_id = excluded.device_id, device_revision = excluded.device_revision, tag = excluded.tag,"
            " served = excluded.served, last_seen = excluded.last_seen, status = excluded.status RETURNING id",
            {unique, gw, int64_t{identity.manufacturer}, int64_t{identity.device_type}, int64_t{identity.device_id},
             int64_t{identity.device_revision}, identity.tag, int64_t{served ? 1 : 0}, now_utc(), status});
        id = as_int(rows.at(0).at(0));
    });
    return id;
}

std::vector<DeviceRecord> SqlStore::devices() {
    std::vector<DeviceRecord> out;
    call("cannot list the devices", Access::read, [&](Transaction& t) {
        // The list is emptied at the start of each run of the body, so it holds only the rows of
        // the run that succeeded.
        out.clear();
        for (const auto& r : t.query("SELECT " + std::string(kDeviceColumns) + " ORDER BY g.name, d.unique_id"))
            out.push_back(device_from(r));
    });
    return out;
}

// The unique id is tried first, lower-cased. Then the exact, case-sensitive tag is tried. A tag
// carried by several devices throws and lists their unique ids. No match gives an empty result.
std::optional<DeviceRecord> SqlStore::find_device(const std::string& unique_id_or_tag) {
    std::optional<DeviceRecord> out;
    call("cannot look up device '" + unique_id_or_tag + "'", Access::read, [&](Transaction& t) {
        out.reset();
        const std::string select = "SELECT " + std::string(kDeviceColumns);
        auto rows = t.query(select + " WHERE d.unique_id = $1", {lower(unique_id_or_tag)});
        if (rows.empty()) rows = t.query(select + " WHERE d.tag = $1 ORDER BY d.unique_id", {unique_id_or_tag});
        if (rows.size() > 1) {
            std::string ids;
            for (const auto& r : rows) ids += (ids.empty() ? "" : ", ") + as_text(r.at(2));
            throw StoreError("tag '" + unique_id_or_tag + "' is carried by " + std::to_string(rows.size()) +
                             " devices (" + ids + "); name one by its unique id");
        }
        if (!rows.empty()) out = device_from(rows[0]);
    });
    return out;
}

// Adds the upload, its event and, given a run, the device's done mark in one transaction, so
// either all of them are stored or none. The device must exist, and the run must be open. A
// repeated mark in the run moves done_at to now.
int64_t SqlStore::store_upload(const UploadRecord& upload, std::optional<int64_t> run) {
    int64_t id = 0;
    call("cannot store the upload of device " + std::to_string(upload.device), Access::write, [&](Transaction& t) {
        if (upload.data_set.empty()) throw StoreError("the data set is empty");
        // PostgreSQL's text cannot hold one, and the data set must come back whole.
        if (upload.data_set.find('\0') != std::string::npos) throw StoreError("the data set holds a NUL byte");
        const std::string gateway = device_gateway(t, upload.device);
        if (run) check_open_run(t, *run);
        const std::string at = upload.taken_at.empty() ? now_utc() : upload.taken_at;
        auto rows = t.query(
            "INSERT INTO uploads (device_id, taken_at, data_set, complete, transactions, bytes, wire_seconds)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
            {upload.device, at, upload.data_set, int64_t{upload.complete ? 1 : 0},
             static_cast<int64_t>(upload.figures.transactions), static_cast<int64_t>(upload.figures.bytes),
             upload.figures.wire_seconds});
        id = as_int(rows.at(0).at(0));
        add_event(t, at, gateway, upload.device, "upload",
                  "upload " + std::to_string(id) + " stored" + (upload.complete ? "" : " with entries missing") + ": " +
                      std::to_string(upload.figures.transactions) + " transactions, " +
                      std::to_string(upload.figures.bytes) + " bytes, " + format_seconds(upload.figures.wire_seconds) +
                      " s on the wire");
        if (run)
            t.query("INSERT INTO run_devices (run_id, device_id, done_at) VALUES ($1, $2, $3)"
                    " ON CONFLICT (run_id, device_id) DO UPDATE SET done_at = excluded.done_at",
                    {*run, upload.device, now_utc()});
    });
    return id;
}

// "Latest" means the highest upload id, not the latest taken_at.
std::optional<UploadRecord> SqlStore::latest_upload(int64_t device) {
    std::optional<UploadRecord> out;
    call("cannot read the latest upload of device " + std::to_string(device), Access::read, [&](Transaction& t) {
        out.reset();
        auto rows = t.query("SELECT " + std::string(kUploadColumns) +
                                " FROM uploads u WHERE u.device_id = $1 ORDER BY u.id DESC LIMIT 1",
                            {device});
        if (!rows.empty()) out = upload_from(rows[0]);
    });
    return out;
}

// Approvals accumulate, and the one with the highest approval id decides. An upload approved again
// therefore wins again.
std::optional<UploadRecord> SqlStore::approved_upload(int64_t device) {
    std::optional<UploadRecord> out;
    call("cannot read the approved upload of device " + std::to_string(device), Access::read, [&](Transaction& t) {
        out.reset();
        auto rows = t.query("SELECT " + std::string(kUploadColumns) +
                                " FROM approvals a JOIN uploads u ON u.id = a.upload_id"
                                " WHERE a.device_id = $1 ORDER BY a.id DESC LIMIT 1",
                            {device});
        if (!rows.empty()) out = upload_from(rows[0]);
    });
    return out;
}

void SqlStore::approve(int64_t upload, const std::string& by) {
    call("cannot approve upload " + std::to_string(upload), Access::write, [&](Transaction& t) {
        auto rows = t.query("SELECT u.device_id, u.complete FROM uploads u WHERE u.id = $1", {upload});
        if (rows.empty()) throw StoreError("no upload " + std::to_string(upload));
        // The device is read from the upload itself, so the caller cannot approve an upload for
        // the wrong device.
        const int64_t device = as_int(rows[0].at(0));
        // A baseline with entries missing would restore a partial configuration.
        if (as_int(rows[0].at(1)) == 0)
            throw StoreError("upload " + std::to_string(upload) + " has entries missing and cannot be the baseline");
        const std::string at = now_utc();
        t.query("INSERT INTO approvals (upload_id, device_id, approved_at, approved_by) VALUES ($1, $2, $3, $4)",
                {upload, device, at, by});
        add_event(t, at, device_gateway(t, device), device, "approve",
                  "upload " + std::to_string(upload) + " approved" + (by.empty() ? "" : " by " + by));
    });
}

// Under the run lock, the newest unfinished run of the same kind is reused and a new one is
// created only when none is open. Two workers therefore end up with the same id.
int64_t SqlStore::begin_run(const std::string& kind) {
    int64_t id = 0;
    call("cannot begin a " + kind + " run", Access::write, [&](Transaction& t) {
        if (kind.empty()) throw StoreError("the run's kind is empty");
        // Workers sharing the store resume one run rather than each starting its own.
        t.serialise(kRunLock);
        auto rows = t.query("SELECT id FROM runs WHERE kind = $1 AND finished_at IS NULL ORDER BY id DESC LIMIT 1",
                            {kind});
        if (rows.empty())
            rows = t.query("INSERT INTO runs (kind, started_at) VALUES ($1, $2) RETURNING id", {kind, now_utc()});
        id = as_int(rows.at(0).at(0));
    });
    return id;
}

void SqlStore::mark_done(int64_t run, int64_t device) {
    call("cannot mark device " + std::to_string(device) + " done in run " + std::to_string(run), Access::write,
         [&](Transaction& t) {
             // Called only for the check: it throws when the device does not exist.
             device_gateway(t, device);
             check_open_run(t, run);
             // An existing mark keeps its first done_at, whereas store_upload moves it forward.
             t.query("INSERT INTO run_devices (run_id, device_id, done_at) VALUES ($1, $2, $3)"
                     " ON CONFLICT (run_id, device_id) DO NOTHING",
                     {run, device, now_utc()});
         });
}

// A finished run can still be read, and only a missing run throws. The ids come back in ascending
// order.
std::vector<int64_t> SqlStore::done_in_run(int64_t run) {
    std::vector<int64_t> out;
    call("cannot read what run " + std::to_string(run) + " has done", Access::read, [&](Transaction& t) {
        out.clear();
        if (t.query("SELECT id FROM runs WHERE id = $1", {run}).empty())
            throw StoreError("no run " + std::to_string(run));
        for (const auto& r : t.query("SELECT device_id FROM run_devices WHERE run_id = $1 ORDER BY device_id", {run}))
            out.push_back(as_int(r.at(0)));
    });
    return out;
}

// Finishing an already finished run keeps its first finished_at. Only a missing run throws.
void SqlStore::finish_run(int64_t run) {
    call("cannot finish run " + std::to_string(run), Access::write, [&](Transaction& t) {
        if (t.query("SELECT id FROM runs WHERE id = $1", {run}).empty())
            throw StoreError("no run " + std::to_string(run));
        t.query("UPDATE runs SET finished_at = $2 WHERE id = $1 AND finished_at IS NULL", {run, now_utc()});
    });
}

void SqlStore::log_event(const EventRecord& event) {
    call("cannot log an event" + (event.kind.empty() ? std::string() : " (" + event.kind + ")"), Access::write, [&](Transaction& t) {
        if (event.kind.empty()) throw StoreError("the event's kind is empty");
        // The device must exist. The gateway text is stored as given and is not checked against
        // the device.
        if (event.device) device_gateway(t, *event.device);
        add_event(t, event.at, event.gateway, event.device, event.kind, event.text);
    });
}

// Events come back in insertion order. A NULL device stays an empty optional.
std::vector<EventRecord> SqlStore::events(std::optional<int64_t> device) {
    std::vector<EventRecord> out;
    call("cannot read the events", Access::read, [&](Transaction& t) {
        out.clear();
        const std::string select = "SELECT at, gateway, device_id, kind, text FROM events";
        auto rows = device ? t.query(select + " WHERE device_id = $1 ORDER BY id", {*device})
                           : t.query(select + " ORDER BY id");
        for (const auto& r : rows) {
            EventRecord e;
            e.at = as_text(r.at(0));
            e.gateway = as_text(r.at(1));
            if (r.at(2)) e.device = as_int(r[2]);
            e.kind = as_text(r.at(3));
            e.text = as_text(r.at(4));
            out.push_back(std::move(e));
        }
    });
    return out;
}

}  // namespace ddc::store::detail
