/*
 * Runs a private PostgreSQL server for one test, in a forked process tree that cannot outlive the
 * test process. The constructor picks the newest installed server, runs initdb in a forked child
 * with a time limit, and then calls start(). start() forks a watchdog, which forks the postmaster
 * and sends its pid back through a pipe. The test process then polls postmaster.pid until the
 * server reports itself ready. The shared state is watchdog_ and postmaster_: start() does nothing
 * while watchdog_ is positive, and stop() and crash() both wait for the watchdog to exit and then
 * reset both fields to -1, so the server can be started again.
 */
#include "support/pg_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pqxx/pqxx>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ddc::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server stops by itself after this long, whatever the test does.
constexpr std::chrono::seconds kLifetime{300};
// Bounds both the initdb run and the wait for the server to report itself ready.
constexpr std::chrono::seconds kStartLimit{60};

// The newest installed server's bin folder, or empty.
std::string server_bin() {
    // Errors are collected in ec, so a missing /usr/lib/postgresql ends the loop at once and the
    // result is the empty string.
    std::error_code ec;
    std::string best;
    // Starts at -1 so that a folder whose name does not parse as a number (atoi gives 0) can still
    // be chosen. For example, with folders 14 and 16 both holding postgres and initdb, the result
    // is /usr/lib/postgresql/16/bin.
    int best_version = -1;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (!fs::exists(bin / "postgres", ec) || !fs::exists(bin / "initdb", ec)) continue;
        int version = std::atoi(entry.path().filename().c_str());
        if (version > best_version) {
            best_version = version;
            best = bin.string();
        }
    }
    return best;
}

// ptrs point into the strings of text and end with the null that execv requires, so text must not
// change once the object is built.
struct Argv {
    explicit Argv(std::vector<std::string> words) : text(std::move(words)) {
        for (auto& w : text) ptrs.push_back(w.data());
        ptrs.push_back(nullptr);
    }
    std::vector<std::string> text;
    std::vector<char*> ptrs;
};

// In a child: output to `log`, working in `folder` (the test's own folder may be closed to the
// server's user), the server's user, killed with the process that started it.
void become_server_process(const std::string& folder, const std::string& log, bool switch_user, uid_t uid, gid_t gid,
                           pid_t parent) {
    // Each failure exits with its own status so the cause can be told from the wait status: 124
    // chdir, 125 parent already gone, 126 user switch, 127 exec.
    if (::chdir(folder.c_str()) != 0) ::_exit(124);
    // The descriptors made by dup2 do not carry O_CLOEXEC, so standard output and error stay on
    // the log across execv while fd itself closes.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // The order matters: supplementary groups and the gid can only be dropped while still root, so
    // setuid comes last.
    if (switch_user && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // Set after the user switch, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl ran, the death signal will never come; this process has
    // already been reparented, so it gives up here.
    if (::getppid() != parent) ::_exit(125);
}

// Polls every 20 ms without blocking. It returns true once the child is reaped, or when waitpid
// fails for any reason but EINTR (for example ECHILD). It returns false at the deadline with the
// child still running. status holds a meaningful value only when the child was reaped.
bool wait_for(pid_t pid, Clock::time_point deadline, int* status) {
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Finds the direct children of parent by reading each numeric /proc entry. Non-numeric names give
// 0 from atoi and are skipped.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // Parsing starts after the last ')', because the command name in parentheses may itself
        // hold spaces or parentheses. For "4321 (postgres: ck) S 4300 ...", the state is S and
        // ppid is 4300. A process that vanished between readdir and reading gives an empty line
        // and is skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

// The checks run in order; the first reason found is returned. As root, a postgres user is needed,
// because the server refuses to run as root.
std::string PgServer::unavailable() {
    if (server_bin().empty()) return "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/postgres)";
    if (::geteuid() == 0 && ::getpwnam("postgres") == nullptr)
        return "running as root and there is no 'postgres' user to run the server as";
    return {};
}

// dir_ is declared before bin_ and data_, so the temporary folder exists before data_ is built
// from its path.
PgServer::PgServer() : bin_(server_bin()), data_(dir_.path() + "/data") {
    if (const std::string why = unavailable(); !why.empty()) throw std::runtime_error(why);
    // As root, the folder is handed to postgres so that the server's user can create the cluster
    // and the socket in it.
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        switch_user_ = true;
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        if (::chown(dir_.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand the folder to postgres");
    }
    const std::string log_file = dir_.path() + "/initdb.log";
    Argv argv({bin_ + "/initdb", "-D", data_, "-U", "postgres", "--auth=trust", "--no-sync", "-E", "UTF8",
               "--locale=C"});
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start initdb");
    // The child gets its own process group, so that kill(-pid) on timeout also reaches any
    // processes initdb started.
    if (pid == 0) {
        ::setpgid(0, 0);
        become_server_process(dir_.path(), log_file, switch_user_, uid_, gid_, parent);
        ::execv(argv.ptrs[0], argv.ptrs.data());
        ::_exit(127);
    }
    int status = 0;
    // On timeout the whole group is killed and then reaped, so no zombie and no half-finished
    // initdb stays behind.
    if (!wait_for(pid, Clock::now() + kStartLimit, &status)) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        throw std::runtime_error("initdb took too long");
    }
    // A non-zero exit or a death by signal both throw, with initdb's log attached.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log_file);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error("initdb failed:\n" + text.str());
    }
    start();
}

PgServer::~PgServer() { stop(); }

std::string PgServer::url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_.path() + "&port=5432&user=postgres";
}

// A nontransaction is used because CREATE DATABASE cannot run inside a transaction block.
// quote_name escapes the name as an identifier.
std::string PgServer::create_database(const std::string& name) {
    pqxx::connection c(url());
    pqxx::nontransaction n(c);
    n.exec("CREATE DATABASE " + c.quote_name(name));
    return url(name);
}

// Gives an empty string when the log cannot be read.
std::string PgServer::log() const {
    std::ifstream in(dir_.path() + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void PgServer::start() {
    if (watchdog_ > 0) return;
    // The empty listen_addresses turns off TCP, so the socket in the test's folder is the only way
    // in.
    Argv argv({bin_ + "/postgres", "-D", data_, "-k", dir_.path(), "-p", "5432", "-c", "listen_addresses=",
               "-c", "unix_socket_permissions=0700", "-c", "fsync=off", "-c", "shared_buffers=16MB", "-c",
               "max_connections=30"});
    const std::string log_file = dir_.path() + "/server.log";
    // The pipe carries the server's pid from the watchdog. If the watchdog exits before writing,
    // the read in the test process sees end of file instead.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    const pid_t test = ::getpid();
    const pid_t watchdog = ::fork();
    if (watchdog < 0) throw std::runtime_error("cannot start the watchdog");
    if (watchdog == 0) {
        // The watchdog: starts the server, stops it when asked (SIGTERM), when the test process
        // dies (the same signal) or when its time is up.
        sigset_t wanted, old;
        // SIGTERM and SIGCHLD are blocked before anything else, so neither can be lost before
        // sigtimedwait collects them.
        sigemptyset(&wanted);
        sigaddset(&wanted, SIGTERM);
        sigaddset(&wanted, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &wanted, &old);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Same reasoning as in become_server_process: if the test process is already gone, the
        // death signal would never arrive.
        if (::getppid() != test) ::_exit(0);
        // The server's processes left behind by a crash come here to be reaped.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ::close(report[0]);
        // The server checks its parent against the watchdog's pid, not the test process's.
        const pid_t self = ::getpid();
        const pid_t server = ::fork();
        // The server gets back the original signal mask and its own process group, so it handles
        // signals normally.
        if (server == 0) {
            ::sigprocmask(SIG_SETMASK, &old, nullptr);
            ::setpgid(0, 0);
            become_server_process(dir_.path(), log_file, switch_user_, uid_, gid_, self);
            ::execv(argv.ptrs[0], argv.ptrs.data());
            ::_exit(127);
        }
        // The watchdog exits without writing, so the test process reads a short count and throws.
        if (server < 0) ::_exit(1);
        (void)!::write(report[1], &server, sizeof server);
        ::close(report[1]);
        // True once the server and every process of it that came here have ended.
        bool server_ended = false;
        // Reaps every child that has ended, including orphaned server processes handed here as
        // subreaper. It returns false while some child is still running. Once no child is left
        // (waitpid fails), it returns whether the server itself was among those reaped.
        auto all_reaped = [&]() {
            for (;;) {
                int st = 0;
                const pid_t r = ::waitpid(-1, &st, WNOHANG);
                if (r == server) server_ended = true;
                else if (r == 0) return false;
                else if (r < 0) return server_ended;
            }
        };
        // The lifetime limit applies from the server's start, whatever the test does.
        const auto deadline = Clock::now() + kLifetime;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            // The remaining milliseconds are split for timespec; for example, 1500 ms gives 1 s
            // and 500000000 ns.
            timespec ts{static_cast<time_t>(left.count() / 1000), static_cast<long>(left.count() % 1000) * 1000000};
            const int sig = ::sigtimedwait(&wanted, nullptr, &ts);
            if (sig == SIGCHLD) {
                if (all_reaped()) ::_exit(0);
                continue;
            }
            // EAGAIN means the time ran out. EINTR and other signals fall through and the loop
            // waits again.
            if (sig == SIGTERM || (sig < 0 && errno == EAGAIN)) break;
        }
        if (!server_ended) ::kill(server, SIGINT);  // fast shutdown: sessions ended, no waiting for clients
        // The server gets 300 × 50 ms = 15 s for a clean stop before it is killed.
        for (int i = 0; i < 300; ++i) {
            if (all_reaped()) ::_exit(0);
            ::usleep(50000);
        }
        if (!server_ended) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    // The write end was closed just above, so a watchdog that dies before reporting gives end of
    // file here, not a hang.
    pid_t server = -1;
    const ssize_t n = ::read(report[0], &server, sizeof server);
    ::close(report[0]);
    // watchdog_ is set before the check, so that stop() can signal and reap the watchdog on the
    // failure path.
    watchdog_ = watchdog;
    if (n != static_cast<ssize_t>(sizeof server)) {
        stop();
        throw std::runtime_error("the watchdog could not start the server");
    }
    postmaster_ = server;
    // start() returns only once the server accepts connections, or throws.
    wait_ready();
}

// If the watchdog exits while waiting, the server has ended, so the log is attached to the error.
// watchdog_ is cleared because it has already been reaped.
void PgServer::wait_ready() {
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(watchdog_, &status, WNOHANG) == watchdog_) {
            watchdog_ = -1;
            throw std::runtime_error("the server stopped while starting:\n" + log());
        }
        // postmaster.pid: the server's pid on the first line, its state on the eighth.
        std::ifstream in(data_ + "/postmaster.pid");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The first line must be the pid just started, so a lock file from an earlier server is
        // not taken as ready. The eighth line must begin with "ready".
        if (lines.size() >= 8 && std::atoi(lines[0].c_str()) == postmaster_ && lines[7].rfind("ready", 0) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the watchdog and the server are stopped before the error is thrown.
    stop();
    throw std::runtime_error("the server did not get ready:\n" + log());
}

// The watchdog turns SIGTERM into SIGINT to the server and exits once every process is reaped. The
// blocking waitpid therefore returns only after the server is down, or was killed after 15 s.
void PgServer::stop() {
    if (watchdog_ <= 0) return;
    ::kill(watchdog_, SIGTERM);
    ::waitpid(watchdog_, nullptr, 0);
    watchdog_ = -1;
    postmaster_ = -1;
}

// The server is killed directly, without any shutdown. The watchdog, as subreaper, collects the
// remains and then exits, and the waitpid waits for that.
void PgServer::crash() {
    if (watchdog_ <= 0) return;
    // Stopped first, so that it starts no process while its processes are collected.
    ::kill(postmaster_, SIGSTOP);
    // Children are killed while the postmaster is stopped, so that it cannot start replacements
    // among them.
    for (pid_t child : children_of(postmaster_)) ::kill(child, SIGKILL);
    ::kill(postmaster_, SIGKILL);
    ::waitpid(watchdog_, nullptr, 0);
    watchdog_ = -1;
    postmaster_ = -1;
    std::error_code ec;
    // The killed server left its lock file behind. It is removed so the next start() finds no lock
    // file from the dead server.
    fs::remove(data_ + "/postmaster.pid", ec);
}

}  // namespace ddc::test
