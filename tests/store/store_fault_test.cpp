// The faults each engine of the site's record can meet: a locked or read-only SQLite file, a
// PostgreSQL server killed between calls or inside one, workers sharing a server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pqxx/pqxx>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "store/store_fixture.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace ddc::store {
namespace {

using namespace fixture;
using test::PgServer;
using test::TempDir;

// ---- SQLite's faults

TEST(SqliteStore, NewFileIsPrivate) {
    TempDir dir;
    const std::string path = dir.path() + "/site.db";
    Store::open(path)->add_gateway("north", "192.0.2.10");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SqliteStore, LockedByAnotherConnectionStoresNothing) {
    TempDir dir;
    const std::string path = dir.path() + "/site.db";
    StoreOptions options;
    options.busy_timeout = std::chrono::milliseconds(20);
    auto s = Store::open("sqlite:" + path, options);
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    const int64_t run = s->begin_run("upload");

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    expect_store_error([&] { s->store_upload(upload_of(d, "{}"), run); }, "locked");
    expect_store_error([&] { s->record_device("north", probe(2, "TT-102"), true, "ok"); }, "sqlite:" + path);
    expect_store_error([&] { Store::open(path, options); }, "locked");
    // Readers are not held up by a writer.
    EXPECT_FALSE(s->latest_upload(d));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(s->latest_upload(d));
    EXPECT_TRUE(s->events(d).empty());
    EXPECT_TRUE(s->done_in_run(run).empty());
    EXPECT_EQ(s->devices().size(), 1u);
    s->store_upload(upload_of(d, "{}"), run);
    EXPECT_EQ(s->done_in_run(run), std::vector<int64_t>{d});
}

// A file the program may not write: refused with StoreError and left as it was. Root writes any
// file, so then the attempt runs as `nobody` in a child process.
TEST(SqliteStore, ReadOnlyFileIsRefusedAndUntouched) {
    TempDir dir;
    const std::string path = dir.path() + "/site.db";
    int64_t d = 0;
    {
        auto s = Store::open(path);
        d = s->record_device("north", probe(1, "TT-101"), true, "ok");
        s->store_upload(upload_of(d, "{\"kept\": 1}"), std::nullopt);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    struct Case {
        unsigned file_mode;
        const char* why;
    };
    const Case cases[] = {
        {0444, "the file is read-only"},
        {0666, "the file is writable, its folder is not (no journal can be made)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
        const std::string before = read_file(path);
        EXPECT_EXIT(
            {
                if (::geteuid() == 0) {
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
                } else if (::chmod(dir.path().c_str(), 0555) != 0) {
                    ::_exit(3);
                }
                try {
                    auto s = Store::open(path);
                    s->store_upload(upload_of(d, "{\"lost\": 1}"), std::nullopt);
                } catch (const StoreError& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    ::_exit(0);
                }
                ::_exit(1);
            },
            ::testing::ExitedWithCode(0), "sqlite:" + path + ".*read-?only");
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(read_file(path), before);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    auto s = Store::open(path);
    EXPECT_EQ(s->latest_upload(d)->data_set, "{\"kept\": 1}");
}

// ---- PostgreSQL's faults

class PostgresStore : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = PgServer::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<PgServer>();
        url = server->create_database("site");
    }
    void exec(const std::string& sql) {
        pqxx::connection c(url);
        pqxx::work w(c);
        w.exec(sql);
        w.commit();
    }
    std::unique_ptr<PgServer> server;
    std::string url;
};

TEST_F(PostgresStore, ServerKilledBetweenCallsLosesNothing) {
    auto s = Store::open(url);
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    const int64_t run = s->begin_run("upload");
    server->crash();
    expect_store_error([&] { s->store_upload(upload_of(d, "{}"), run); }, s->describe());
    expect_store_error([&] { s->store_upload(upload_of(d, "{}"), run); }, "cannot connect");
    server->start();
    // The same store carries on once the server is back.
    EXPECT_FALSE(s->latest_upload(d));
    EXPECT_TRUE(s->done_in_run(run).empty());
    s->store_upload(upload_of(d, "{}"), run);
    EXPECT_EQ(s->done_in_run(run), std::vector<int64_t>{d});
}

TEST_F(PostgresStore, ServerKilledInsideAStoreLosesNothing) {
    auto s = Store::open(url);
    const int64_t d = s->record_device("north", probe(1, "TT-101"), true, "ok");
    const int64_t run = s->begin_run("upload");
    // The done-mark waits, inside the upload's transaction, until the server is killed.
    exec("CREATE FUNCTION held() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(60); RETURN NEW; END $$;"
         " CREATE TRIGGER held BEFORE INSERT ON run_devices FOR EACH ROW EXECUTE FUNCTION held()");
    std::atomic<bool> seen_waiting{false};
    std::thread killer([&] {
        try {
            pqxx::connection c(server->url());
            for (int i = 0; i < 1500 && !seen_waiting; ++i) {
                pqxx::nontransaction n(c);
                seen_waiting = n.exec("SELECT 1 FROM pg_stat_activity WHERE wait_event = 'PgSleep'").size() > 0;
                if (!seen_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } catch (const std::exception&) {
        }
        server->crash();
    });
    expect_store_error([&] { s->store_upload(upload_of(d, "{}"), run); }, "broke");
    killer.join();
    EXPECT_TRUE(seen_waiting);
    server->start();
    EXPECT_FALSE(s->latest_upload(d));
    EXPECT_TRUE(s->events(d).empty());
    EXPECT_TRUE(s->done_in_run(run).empty());
    exec("DROP TRIGGER held ON run_devices");
    s->store_upload(upload_of(d, "{}"), run);
    EXPECT_EQ(s->done_in_run(run), std::vector<int64_t>{d});
}

// A worker that dies holding a gateway frees it: the server ends its transaction.
TEST_F(PostgresStore, DeadWorkerFreesItsGateway) {
    auto s = Store::open(url);
    s->add_gateway("g1", "192.0.2.1");
    s->add_gateway("g2", "192.0.2.2");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t worker = ::fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) {
        char held = 0;
        try {
            auto mine = Store::open(url);
            auto claim = mine->claim_gateway({"g1"});
            held = claim ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            for (;;) ::pause();
        } catch (...) {
        }
        (void)!::write(ready[1], &held, 1);
        ::_exit(1);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 1);
    EXPECT_FALSE(s->claim_gateway({"g1"}));
    auto other = s->claim_gateway({"g1", "g2"});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->gateway(), "g2");
    ::kill(worker, SIGKILL);
    ::waitpid(worker, nullptr, 0);
    // The server notices the closed connection at once; a few tries allow for its scheduling.
    std::unique_ptr<GatewayClaim> freed;
    for (int i = 0; i < 500 && !freed; ++i) {
        freed = s->claim_gateway({"g1"});
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->gateway(), "g1");
}

// Workers starting together on an empty database: one migrates, the other waits and finds it done.
TEST_F(PostgresStore, WorkersOpeningTogetherMigrateOnce) {
    std::vector<std::string> failures(4);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < failures.size(); ++i)
        workers.emplace_back([&, i] {
            try {
                Store::open(url);
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    for (auto& w : workers) w.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
    EXPECT_EQ(Store::open(url)->schema_version(), Store::current_schema_version());
}

}  // namespace
}  // namespace ddc::store
