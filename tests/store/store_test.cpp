// The site's record: the same behaviours on both engines (schema, migrations and every call), and
// the store URLs. The faults each engine can meet are store_fault_test.cpp.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <pqxx/pqxx>

#include <filesystem>
#include <fstream>

#include "store/engines.h"
#include "store/store.h"
#include "store/store_fixture.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace ddc::store {
namespace {

using namespace fixture;
using test::PgServer;
using test::TempDir;

std::vector<std::string> kinds(const std::vector<EventRecord>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
}

// Where stores of one engine are made, with the raw access only a test needs (to break them).
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string fresh() = 0;  // the URL of a new, empty store
    virtual void exec(const std::string& url, const std::string& sql) = 0;
    virtual std::string failing_done_mark() const = 0;  // SQL that makes recording a done-mark fail
    // The URL with a password in it (where the engine takes one), and that password.
    virtual std::string with_password(const std::string& url) const = 0;
};

class SqliteBackend final : public Backend {
public:
    std::string fresh() override { return "sqlite:" + dir_.path() + "/site" + std::to_string(++count_) + ".db"; }
    void exec(const std::string& url, const std::string& sql) override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string text = error != nullptr ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }
    std::string failing_done_mark() const override {
        return "CREATE TRIGGER broken BEFORE INSERT ON run_devices BEGIN SELECT RAISE(ABORT, 'disk gone'); END";
    }
    std::string with_password(const std::string& url) const override { return url; }

private:
    TempDir dir_;
    int count_ = 0;
};

// One server for every PostgreSQL test of this process.
PgServer& shared_server() {
    static std::unique_ptr<PgServer> server = std::make_unique<PgServer>();
    return *server;
}

constexpr const char* kPassword = "hunter2-s3cret";

class PgBackend final : public Backend {
public:
    std::string fresh() override {
        static int count = 0;  // one server for the whole process, so one count
        return shared_server().create_database("site" + std::to_string(++count));
    }
    void exec(const std::string& url, const std::string& sql) override {
        pqxx::connection c(url);
        pqxx::work w(c);
        w.exec(sql);
        w.commit();
    }
    std::string failing_done_mark() const override {
        return "CREATE FUNCTION broken() RETURNS trigger LANGUAGE plpgsql AS"
               " $$ BEGIN RAISE EXCEPTION 'disk gone'; END $$;"
               " CREATE TRIGGER broken BEFORE INSERT ON run_devices FOR EACH ROW EXECUTE FUNCTION broken()";
    }
    // The server trusts the socket, so the password is carried but not needed.
    std::string with_password(const std::string& url) const override {
        return "postgresql://postgres:" + std::string(kPassword) + "@" + url.substr(std::string("postgresql://").size());
    }
};

enum class Kind { sqlite, postgres };

std::unique_ptr<Backend> backend_for(Kind kind) {
    if (kind == Kind::sqlite) return std::make_unique<SqliteBackend>();
    return std::make_unique<PgBackend>();
}

class StoreTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::postgres) {
            const std::string why = PgServer::unavailable();
            if (!why.empty()) GTEST_SKIP() << why;
        }
        backend = backend_for(GetParam());
    }
    std::unique_ptr<Backend> backend;
};

// ---- the behaviours, one table for both engines (each case on a store of its own)

void migrates_from_empty_and_reopens(Backend& b) {
    const std::string url = b.fresh();
    {
        auto s = Store::open(url);
        EXPECT_EQ(s->schema_version(), Store::current_schema_version());
        s->add_gateway("north", "192.0.2.10");
        s->record_device("north", probe(1, "TT-101"), true, "ok");
    }
    {
        auto s = Store::open(url);
        EXPECT_EQ(s->schema_version(), Store::current_schema_version());
        EXPECT_EQ(s->devices().size(), 1u);
    }
    // A store of the previous version is brought up to date, its data kept.
    b.exec(url, "DROP TABLE run_devices");
    b.exec(url, "DROP TABLE runs");
    b.exec(url, "DELETE FROM schema_version WHERE version >= 2");
    {
        auto s = Store::open(url);
        EXPECT_EQ(s->schema_version(), Store::current_schema_version());
        EXPECT_GT(s->begin_run("scan"), 0);
        EXPECT_EQ(s->devices().size(), 1u);
    }
    // A store written by a newer program is refused, not touched.
    b.exec(url, "INSERT INTO schema_version (version, applied_at) VALUES (99, 'later')");
    expect_store_error([&] { Store::open(url); }, "newer");
}

void devices_recorded_and_refreshed(Backend& b) {
    auto s = Store::open(b.fresh());
    const int64_t first = s->record_device("north", probe(1, "TT-101"), true, "ok");
    // Seen again behind another gateway, renamed, a newer revision: the same device, refreshed.
    DeviceIdentity again = probe(1, "TT-101A");
    again.unique_id = "E1A4000001";
    again.device_revision = 2;
    EXPECT_EQ(s->record_device("south", again, true, "warning: sensor 3 open"), first);
    const DeviceIdentity other{"ffffffffff", 0xffff, 0xffff, 0xffffff, 255, "XX-1"};
    const int64_t second = s->record_device("south", other, false, "another make");
    EXPECT_NE(second, first);

    const auto all = s->devices();
    ASSERT_EQ(all.size(), 2u);
    const auto found = s->find_device("E1A4000001");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, first);
    EXPECT_EQ(found->gateway, "south");
    EXPECT_EQ(found->identity.unique_id, "e1a4000001");
    EXPECT_EQ(found->identity.tag, "TT-101A");
    EXPECT_EQ(found->identity.device_revision, 2);
    EXPECT_EQ(found->status, "warning: sensor 3 open");
    EXPECT_TRUE(found->served);
    EXPECT_FALSE(found->last_seen.empty());
    const auto by_tag = s->find_device("XX-1");
    ASSERT_TRUE(by_tag);
    EXPECT_EQ(by_tag->id, second);
    EXPECT_EQ(by_tag->identity.manufacturer, 0xffff);
    EXPECT_EQ(by_tag->identity.device_type, 0xffff);
    EXPECT_EQ(by_tag->identity.device_id, 0xffffffu);
    EXPECT_EQ(by_tag->identity.device_revision, 255);
    EXPECT_FALSE(by_tag->served);
    EXPECT_FALSE(s->find_device("TT-999"));

    expect_store_error([&] { s->record_device("north", {"12345", 1, 2, 3, 4, "bad"}, true, "ok"); }, "ten hex digits");
    expect_store_error([&] { s->record_device("north", {"e1a400000g", 1, 2, 3, 4, "bad"}, true, "ok"); }, "ten hex digits");
    expect_store_error([&] { s->record_device("", probe(4, "y"), true, "ok"); }, "gateway");
    // Two devices carrying one tag: naming it is ambiguous, not the first one found.
    s->record_device("north", probe(5, "TT-101A"), true, "ok");
    expect_store_error([&] { s->find_device("TT-101A"); }, "2 devices");
    EXPECT_EQ(s->devices().size(), 3u);
}

void uploads_latest_and_approved(Backend& b) {
    auto s = Store::open(b.fresh());
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    EXPECT_FALSE(s->latest_upload(d));
    EXPECT_FALSE(s->approved_upload(d));
    // Kept byte for byte, quotes and all (the statements are parameterised).
    const std::string first_text = "{\"tag\": \"O'Brien \\\"x\\\"'); DROP TABLE uploads; --\", \"unit\": \"\xc2\xb0" "C\"}\n";
    UploadRecord first = upload_of(d, first_text);
    first.taken_at = "2026-12-13T10:00:00Z";
    const int64_t u1 = s->store_upload(first, std::nullopt);
    const int64_t u2 = s->store_upload(upload_of(d, "{\"second\": 2}\n"), std::nullopt);
    auto latest = s->latest_upload(d);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->id, u2);
    EXPECT_FALSE(s->approved_upload(d));

    s->approve(u1, "ops");
    auto approved = s->approved_upload(d);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->id, u1);
    EXPECT_EQ(approved->device, d);
    EXPECT_EQ(approved->data_set, first_text);
    EXPECT_EQ(approved->taken_at, "2026-12-13T10:00:00Z");
    EXPECT_TRUE(approved->complete);
    EXPECT_EQ(approved->figures.transactions, 192u);
    EXPECT_EQ(approved->figures.bytes, 4321u);
    EXPECT_EQ(approved->figures.wire_seconds, 171.123456789012345);
    s->approve(u2, "ops");
    EXPECT_EQ(s->approved_upload(d)->id, u2);

    // One saved with entries missing is the latest, but never a baseline.
    const int64_t u3 = s->store_upload(upload_of(d, "{\"partial\": true}\n", false), std::nullopt);
    EXPECT_FALSE(s->latest_upload(d)->complete);
    expect_store_error([&] { s->approve(u3, "ops"); }, "entries missing");
    EXPECT_EQ(s->approved_upload(d)->id, u2);

    expect_store_error([&] { s->store_upload(upload_of(987654, "{}"), std::nullopt); }, "no device 987654");
    expect_store_error([&] { s->store_upload(upload_of(d, ""), std::nullopt); }, "empty");
    expect_store_error([&] { s->store_upload(upload_of(d, std::string("{\"a\": 1}\0{\"b\": 2}", 17)), std::nullopt); },
                       "NUL");
    EXPECT_EQ(s->latest_upload(d)->id, u3);
}

void approve_unknown_upload_fails(Backend& b) {
    auto s = Store::open(b.fresh());
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    s->store_upload(upload_of(d, "{}"), std::nullopt);
    const auto before = s->events(std::nullopt).size();
    expect_store_error([&] { s->approve(424242, "ops"); }, "no upload 424242");
    expect_store_error([&] { s->approve(424242, "ops"); }, s->describe());
    EXPECT_FALSE(s->approved_upload(d));
    EXPECT_EQ(s->events(std::nullopt).size(), before);
}

void runs_resume_what_was_not_done(Backend& b) {
    const std::string url = b.fresh();
    auto s = Store::open(url);
    const int64_t d1 = s->record_device("north", probe(1, "TT-101"), true, "ok");
    const int64_t d2 = s->record_device("north", probe(2, "TT-102"), true, "ok");
    const int64_t run = s->begin_run("upload");
    s->store_upload(upload_of(d1, "{}"), run);
    // The worker stops here; the next one (another process) resumes the same run.
    EXPECT_EQ(Store::open(url)->begin_run("upload"), run);
    EXPECT_EQ(s->done_in_run(run), std::vector<int64_t>{d1});

    const int64_t scan = s->begin_run("scan");
    EXPECT_NE(scan, run);
    s->mark_done(scan, d2);
    s->mark_done(scan, d2);
    EXPECT_EQ(s->done_in_run(scan), std::vector<int64_t>{d2});
    EXPECT_EQ(s->done_in_run(run), std::vector<int64_t>{d1});

    s->finish_run(run);
    const int64_t next = s->begin_run("upload");
    EXPECT_NE(next, run);
    EXPECT_TRUE(s->done_in_run(next).empty());
    // A finished run takes no more.
    expect_store_error([&] { s->store_upload(upload_of(d2, "{}"), run); }, "finished");
    EXPECT_FALSE(s->latest_upload(d2));
    expect_store_error([&] { s->done_in_run(777777); }, "no run 777777");
    expect_store_error([&] { s->mark_done(next, 999999); }, "no device 999999");
    expect_store_error([&] { s->finish_run(777777); }, "no run 777777");
}

void events_are_kept(Backend& b) {
    auto s = Store::open(b.fresh());
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    s->log_event({"", "north", d, "scan", "found TT-101"});
    s->log_event({"2026-12-13T09:00:00Z", "south", std::nullopt, "failed", "gateway did not answer"});
    const int64_t u = s->store_upload(upload_of(d, "{}"), std::nullopt);
    s->approve(u, "ops");
    EXPECT_EQ(kinds(s->events(d)), (std::vector<std::string>{"scan", "upload", "approve"}));
    const auto all = s->events(std::nullopt);
    EXPECT_EQ(kinds(all), (std::vector<std::string>{"scan", "failed", "upload", "approve"}));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].at, "2026-12-13T09:00:00Z");
    EXPECT_EQ(all[1].gateway, "south");
    EXPECT_FALSE(all[1].device);
    EXPECT_EQ(all[1].text, "gateway did not answer");
    EXPECT_EQ(all[0].at.back(), 'Z');
    EXPECT_EQ(all[2].gateway, "north");
    EXPECT_NE(all[2].text.find("192 transactions"), std::string::npos) << all[2].text;
    EXPECT_NE(all[3].text.find("ops"), std::string::npos) << all[3].text;
    expect_store_error([&] { s->log_event({"", "north", 999999, "scan", "x"}); }, "no device 999999");
    expect_store_error([&] { s->log_event({"", "north", std::nullopt, "", "x"}); }, "kind");
    EXPECT_EQ(s->events(std::nullopt).size(), 4u);
}

void describe_shows_no_password(Backend& b) {
    const std::string url = b.with_password(b.fresh());
    auto s = Store::open(url);
    const std::string shown = s->describe();
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
    EXPECT_FALSE(shown.empty());
    expect_store_error([&] { s->approve(5, "ops"); }, shown, kPassword);
}

void failure_inside_a_call_stores_nothing(Backend& b) {
    const std::string url = b.fresh();
    auto s = Store::open(url);
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    const int64_t run = s->begin_run("upload");
    // The done-mark is the last step of storing an upload; failing there must undo the rest.
    b.exec(url, b.failing_done_mark());
    expect_store_error([&] { s->store_upload(upload_of(d, "{}"), run); }, "disk gone");
    EXPECT_FALSE(s->latest_upload(d));
    EXPECT_TRUE(s->events(d).empty());
    EXPECT_TRUE(s->done_in_run(run).empty());
    // The store goes on working.
    const int64_t u = s->store_upload(upload_of(d, "{}"), std::nullopt);
    EXPECT_EQ(s->latest_upload(d)->id, u);
}

struct Behaviour {
    const char* name;
    void (*check)(Backend&);
};

const Behaviour kBehaviours[] = {
    {"migrates from empty and re-opens at the current version", migrates_from_empty_and_reopens},
    {"devices are recorded and refreshed", devices_recorded_and_refreshed},
    {"uploads: the latest and the approved", uploads_latest_and_approved},
    {"approving an unknown upload fails and changes nothing", approve_unknown_upload_fails},
    {"runs resume what was not done", runs_resume_what_was_not_done},
    {"events are kept", events_are_kept},
    {"describe() shows no password", describe_shows_no_password},
    {"a failure inside a call stores nothing of it", failure_inside_a_call_stores_nothing},
};

TEST_P(StoreTest, Behaviours) {
    for (const auto& behaviour : kBehaviours) {
        SCOPED_TRACE(behaviour.name);
        behaviour.check(*backend);
    }
}

// Two workers (two stores on one database) hold disjoint gateways; a released claim frees its own.
TEST_P(StoreTest, WorkersClaimDisjointGateways) {
    const std::string url = backend->fresh();
    auto a = Store::open(url);
    auto b = Store::open(url);
    a->add_gateway("g1", "192.0.2.1");
    a->add_gateway("g2", "192.0.2.2");
    const std::vector<std::string> all{"g1", "g2", "g3"};  // g3 is not recorded yet
    auto a1 = a->claim_gateway(all);
    auto b1 = b->claim_gateway(all);
    auto a2 = a->claim_gateway(all);
    ASSERT_TRUE(a1 && b1 && a2);
    EXPECT_EQ(a1->gateway(), "g1");
    EXPECT_EQ(b1->gateway(), "g2");
    EXPECT_EQ(a2->gateway(), "g3");
    EXPECT_FALSE(b->claim_gateway(all));
    a1.reset();
    auto b2 = b->claim_gateway(all);
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2->gateway(), "g1");
    EXPECT_FALSE(a->claim_gateway({"g1", "g2"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Kind::sqlite, Kind::postgres),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::sqlite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

// ---- store URLs

TEST(StoreUrl, BadOnesAreRefusedByName) {
    TempDir dir;
    const std::string text_file = dir.path() + "/notes.txt";
    { std::ofstream(text_file) << "these are notes, not a database\n"; }
    const std::string text_before = read_file(text_file);
    struct Case {
        std::string url, part;
    };
    const Case cases[] = {
        {"", "no store given"},
        {"mysql://ops:hunter2-s3cret@db.site/fleet", "mysql://"},
        {"sqlite:", "no file named"},
        {"sqlite:" + dir.path() + "/missing/site.db", "missing/site.db"},
        {dir.path(), "folder"},
        {"sqlite:" + text_file, "not a database"},
        // Loopback, a port nothing listens on.
        {"postgresql://ops:hunter2-s3cret@127.0.0.1:1/fleet", "postgresql://ops@127.0.0.1:1/fleet"},
        {"postgresql://ops:hunter2-s3cret@[::1/fleet", "cannot connect"},
        {"postgres://ops@127.0.0.1:1/fleet?password=hunter2-s3cret&sslmode=disable", "cannot connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        expect_store_error([&] { Store::open(c.url); }, c.part, kPassword);
    }
    EXPECT_EQ(read_file(text_file), text_before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
}

TEST(StoreUrl, ShownWithoutPassword) {
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://ops:hunter2@db.site/fleet", "postgresql://ops@db.site/fleet"},
        {"postgres://ops@db.site:5433/fleet", "postgres://ops@db.site:5433/fleet"},
        {"postgresql://ops:hun@ter2@db.site/fleet?sslmode=require", "postgresql://ops@db.site/fleet?sslmode=require"},
        {"postgresql:///fleet?host=/run/pg&password=hunter2&user=ops", "postgresql:///fleet?host=/run/pg&user=ops"},
        {"postgresql://db.site/fleet?password=hunter2", "postgresql://db.site/fleet"},
        {"postgresql://db.site/fleet?sslpassword=hunter2&application_name=fleet",
         "postgresql://db.site/fleet?application_name=fleet"},
        {"postgresql://db.site/fleet", "postgresql://db.site/fleet"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(detail::without_password(url), shown) << url;
}

}  // namespace
}  // namespace ddc::store
