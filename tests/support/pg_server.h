// A private PostgreSQL server for a test: a fresh cluster in a temporary folder, listening on a
// unix socket in that folder only (no TCP at all), run as the `postgres` user when the test runs
// as root. A watchdog process stops it when the object goes, when the test process dies, or after
// a time limit, whichever comes first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "support/temp_dir.h"

namespace ddc::test {

class PgServer {
public:
    // Why no server can be started on this machine; empty when one can.
    static std::string unavailable();

    // Creates the cluster and starts the server; throws std::runtime_error (with the server's log).
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // A connection URL for `database` as the superuser (trust authentication on the socket).
    std::string url(const std::string& database = "postgres") const;
    // Creates an empty database and returns its URL.
    std::string create_database(const std::string& name);

    void start();
    void stop();   // a clean, fast shutdown
    void crash();  // SIGKILL to the server and every process of it, as a machine or OOM kill does

    const std::string& folder() const { return dir_.path(); }

private:
    void wait_ready();
    std::string log() const;

    TempDir dir_;
    std::string bin_;
    std::string data_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool switch_user_ = false;
    pid_t watchdog_ = -1;
    pid_t postmaster_ = -1;
};

}  // namespace ddc::test
