#include "simulator/probe_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "support/atomic_file.h"

namespace ddc::sim {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStateBytes = 1 << 20;  // a real state is a few kilobytes
constexpr auto kLockPoll = std::chrono::milliseconds(20);

double seconds_since_epoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::string who_holds(int fd) {
    char buf[32] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    const bool digits = !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos;
    return digits ? " (pid " + pid + ")" : "";
}

}  // namespace

fs::path default_state_path() {
    const auto absolute_env = [](const char* name) -> std::optional<fs::path> {
        const char* v = std::getenv(name);
        if (!v || !*v) return std::nullopt;
        fs::path p(v);
        return p.is_absolute() ? std::optional(p) : std::nullopt;
    };
    if (auto state = absolute_env("XDG_STATE_HOME")) return *state / "ddtool" / "sim-probe.json";
    if (auto home = absolute_env("HOME")) return *home / ".local" / "state" / "ddtool" / "sim-probe.json";
    throw StateError("no place for the simulated probe's state: neither XDG_STATE_HOME nor HOME is an absolute "
                     "folder (give a state file explicitly)");
}

ProbeStateFile::ProbeStateFile(fs::path path, StateFileOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    if (path_.empty()) throw StateError("no state file given");
    std::error_code ec;
    if (path_.has_parent_path()) {
        fs::create_directories(path_.parent_path(), ec);
        if (ec) throw StateError(path_.parent_path().string() + ": cannot create the folder: " + ec.message());
    }
    const fs::path lock_path = path_.string() + ".lock";
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) throw StateError(lock_path.string() + ": cannot open the lock file: " + std::strerror(errno));

    const auto deadline = std::chrono::steady_clock::now() + options_.lock_wait;
    while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(lock_fd_);
            throw StateError(lock_path.string() + ": cannot lock: " + std::strerror(err));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string holder = who_holds(lock_fd_);
            ::close(lock_fd_);
            throw StateError(path_.string() + ": the simulated probe is in use by another process" + holder);
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    // Who holds it, for the message a second opener gets; failing to write it costs only that.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock_fd_, 0) == 0) (void)!::pwrite(lock_fd_, pid.data(), pid.size(), 0);

    try {
        probe_ = std::make_unique<ProbeSimulator>(options_.settings);
        if (fs::symlink_status(path_, ec).type() == fs::file_type::not_found) return;  // first use: a fresh probe
        std::string text;
        try {
            text = support::read_regular_file(path_, kMaxStateBytes);
        } catch (const support::FileError& e) {
            throw StateError(e.what());
        }
        const auto loaded = read_probe_state(text, options_.settings, path_.string());
        probe_->restore(loaded.snapshot);
        const double away = loaded.saved_at ? seconds_since_epoch(options_.clock()) - *loaded.saved_at : 0.0;
        probe_->advance(std::clamp(away, 0.0, static_cast<double>(options_.max_catch_up.count())));
        loaded_ = true;
    } catch (...) {
        ::close(lock_fd_);
        throw;
    }
}

ProbeStateFile::~ProbeStateFile() {
    if (lock_fd_ >= 0) ::close(lock_fd_);  // closing releases the lock
}

void ProbeStateFile::save() {
    const std::string text = write_probe_state(*probe_, seconds_since_epoch(options_.clock()));
    try {
        support::write_file_atomically(path_, text);
    } catch (const support::FileError& e) {
        throw StateError(e.what());
    }
}

void ProbeStateFile::reset() {
    // In place: links hold a reference to the probe.
    probe_->restore(ProbeSimulator(options_.settings).snapshot());
}

}  // namespace ddc::sim
