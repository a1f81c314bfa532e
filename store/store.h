// The site's record: gateways, the devices found behind them, every upload of a device's data set
// (with its plan figures), the approved baseline of each device, runs of the fleet and their events.
// One schema, two engines: SQLite (one file, the default) and PostgreSQL (a site-wide server, shared
// by several fleet workers). Both create and migrate the schema themselves (a version table).
//
// Nothing is half-stored: each call below is one transaction; a call that throws has changed nothing.
// Every failure throws StoreError naming the store and what failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ddc::store {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A device as the site knows it: its long address (unique: expanded device type and device id, as
// ten hex digits) and what identified it.
struct DeviceIdentity {
    std::string unique_id;        // e.g. "a2fe012345"
    uint16_t manufacturer = 0;
    uint16_t device_type = 0;     // expanded device type
    uint32_t device_id = 0;
    uint8_t device_revision = 0;
    std::string tag;              // long tag, or the short tag where there is none
};

struct DeviceRecord {
    int64_t id = 0;
    std::string gateway;          // the gateway's name in the site file
    DeviceIdentity identity;
    bool served = false;          // this module serves it (others are listed and skipped)
    std::string last_seen;        // UTC, ISO 8601
    std::string status;           // the device's status in words at its last upload or scan
};

struct UploadFigures {
    std::size_t transactions = 0;
    std::size_t bytes = 0;
    double wire_seconds = 0;      // the traffic on a 1200 bit/s loop, link gaps included
};

struct UploadRecord {
    int64_t id = 0;
    int64_t device = 0;
    std::string taken_at;         // UTC, ISO 8601
    std::string data_set;         // the data set file's text (JSON), exactly as the tool writes it
    bool complete = true;         // false: saved on request with entries missing
    UploadFigures figures;
};

struct EventRecord {
    std::string at;
    std::string gateway;          // may be empty
    std::optional<int64_t> device;
    std::string kind;             // e.g. "scan", "upload", "approve", "restore", "failed"
    std::string text;
};

// A gateway held by this worker until the claim is released or the worker ends (a PostgreSQL row
// lock taken with SKIP LOCKED, in a transaction on the claim's own connection). SQLite takes the
// file's write lock only per call, so one worker runs a SQLite site: its claims are kept by the
// process (the stores of one process on one file hold disjoint gateways).
class GatewayClaim {
public:
    virtual ~GatewayClaim() = default;
    virtual const std::string& gateway() const = 0;
};

struct StoreOptions {
    // How long a call waits for another writer (SQLite's file lock) before it fails.
    std::chrono::milliseconds busy_timeout{5000};
    // How long connecting to a PostgreSQL server may take.
    std::chrono::seconds connect_timeout{10};
};

// Calls on one Store are serialised; a Store may be shared between threads.
class Store {
public:
    virtual ~Store() = default;

    // "sqlite:PATH", a plain path (SQLite), or "postgresql://…" / "postgres://…" (libpq's
    // connection strings). Creates or migrates the schema. A new SQLite file is created 0600.
    static std::unique_ptr<Store> open(const std::string& url, const StoreOptions& options = {});

    // The newest schema version this build knows; a store at a newer version is refused.
    static int current_schema_version();

    virtual int schema_version() = 0;
    virtual std::string describe() const = 0;  // where it is, for messages (never a password)

    virtual void add_gateway(const std::string& name, const std::string& address) = 0;
    // Claims one of `names` no other worker holds; none when all are held.
    virtual std::unique_ptr<GatewayClaim> claim_gateway(const std::vector<std::string>& names) = 0;

    // Records (or refreshes) a device seen behind `gateway`; returns its id.
    virtual int64_t record_device(const std::string& gateway, const DeviceIdentity& identity, bool served,
                                  const std::string& status) = 0;
    virtual std::vector<DeviceRecord> devices() = 0;
    // By unique id (any case), else by tag; a tag that several devices carry is an error.
    virtual std::optional<DeviceRecord> find_device(const std::string& unique_id_or_tag) = 0;

    // Stores one upload whole, with its event, in one transaction; returns its id. With a run, the
    // device is marked done in that run in the same transaction.
    virtual int64_t store_upload(const UploadRecord& upload, std::optional<int64_t> run) = 0;
    virtual std::optional<UploadRecord> latest_upload(int64_t device) = 0;
    virtual std::optional<UploadRecord> approved_upload(int64_t device) = 0;
    // Makes a complete upload its device's approved baseline (an incomplete one is refused).
    virtual void approve(int64_t upload, const std::string& by) = 0;

    // Runs: a device is done in a run only once its upload is stored; the next run of the same kind
    // resumes the devices an unfinished run has not done.
    virtual int64_t begin_run(const std::string& kind) = 0;  // resumes the last unfinished run of `kind`
    virtual void mark_done(int64_t run, int64_t device) = 0;  // for runs that store no upload
    virtual std::vector<int64_t> done_in_run(int64_t run) = 0;
    virtual void finish_run(int64_t run) = 0;

    virtual void log_event(const EventRecord& event) = 0;
    virtual std::vector<EventRecord> events(std::optional<int64_t> device) = 0;
};

}  // namespace ddc::store
