// The private PostgreSQL server never outlives the test that started it, even one killed outright.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "support/pg_server.h"

namespace ddc::test {
namespace {

// Reads the pid on the lock file's first line; gives -1 when the file is missing.
pid_t postmaster_of(const std::string& folder) {
    std::ifstream in(folder + "/data/postmaster.pid");
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// kill with signal 0 only probes for the process, and ESRCH means it no longer exists. 1500 × 20
// ms bounds the wait at 30 s.
bool gone(pid_t pid) {
    // Bounded: the watchdog gives the server a few seconds for a clean stop before it kills it.
    for (int i = 0; i < 1500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A forked child plays the test: it holds a PgServer and pauses. SIGKILL then ends it without
// running any destructor, so only the watchdog's death signal can stop the server.
TEST(PgServer, StopsWhenItsTestIsKilled) {
    if (const std::string why = PgServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // A failed start exits with status 1 without writing, and the parent's read then comes up
        // short.
        try {
            PgServer server;
            const pid_t pid = postmaster_of(server.folder());
            (void)!::write(report[1], &pid, sizeof pid);
            for (;;) ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(report[1]);
    pid_t postmaster = -1;
    const ssize_t n = ::read(report[0], &postmaster, sizeof postmaster);
    ::close(report[0]);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof postmaster));
    ASSERT_GT(postmaster, 0);
    EXPECT_EQ(::kill(postmaster, 0), 0);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    EXPECT_TRUE(gone(postmaster));
}

// crash() followed by start() reuses the same cluster and must bring up a new postmaster. The end
// of the scope then has to stop the second one.
TEST(PgServer, StopsWithItsObjectAndRestartsAfterACrash) {
    if (const std::string why = PgServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    pid_t first = -1;
    {
        PgServer server;
        first = postmaster_of(server.folder());
        ASSERT_GT(first, 0);
        server.crash();
        EXPECT_TRUE(gone(first));
        server.start();
        const pid_t second = postmaster_of(server.folder());
        EXPECT_NE(second, first);
        EXPECT_EQ(::kill(second, 0), 0);
        first = second;
    }
    EXPECT_TRUE(gone(first));
}

}  // namespace
}  // namespace ddc::test
