/*
 * Keeps a simulated probe in a JSON file between sessions, guarded by an exclusive flock on a
 * companion "<state>.lock" file. The constructor creates the folder, polls for the lock until a
 * deadline, builds a fresh probe from the settings and then, unless the saved file is to be
 * ignored or is absent, loads it and advances the tank by the wall-clock time since it was saved.
 * on_disk_ holds the saved part of the last snapshot written or read, so changed() and
 * save_if_changed() write only when that part differs. SavingProbe answers a request only after
 * the change it made is saved, and undoes the change when the save fails.
 */
#include "simulator/probe_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "support/atomic_file.h"

namespace ddc::sim {
namespace fs = std::filesystem;

namespace {

// Upper bound on the bytes read from a state file, passed to the file reader.
constexpr std::size_t kMaxStateBytes = 1 << 20;  // a real state is a few kilobytes
// Pause between non-blocking lock attempts; with the default lock_wait of 2000 ms that is at most
// about 100 attempts.
constexpr auto kLockPoll = std::chrono::milliseconds(20);

// Fractional seconds since 1970, the same scale as the saved_at member, so a saved time and now
// can be subtracted.
double seconds_since_epoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The process holding the lock on `fd`'s file, from the kernel's lock table (lines such as
// "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"); empty when it cannot be told.
std::string who_holds(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "";
    char want[64];
    // Builds the "major:minor:inode" key in the form the lock table prints it: two hex digits for
    // each device number and a decimal inode.
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, pid, file;
        // A line with fewer than six fields is skipped rather than misread.
        if (!(in >> number >> kind >> mode >> access >> pid >> file)) continue;
        if (kind != "FLOCK" || file != want) continue;
        // A pid field that is not all digits, or is 0, gives no holder rather than a misleading
        // one.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == "0") return "";
        return " (pid " + pid + ")";
    }
    return "";
}

// What a save keeps, as compared to decide whether there is anything to save.
ProbeSnapshot kept_part(ProbeSnapshot s) {
    // The passing of simulated time and the cold-start flag are not changes of their own, so both
    // are zeroed before the comparison.
    s.tank_time = 0.0;
    s.cold_start = false;
    return s;
}

}  // namespace

fs::path default_state_path() {
    // An unset, empty or relative variable counts as absent, so the next candidate is tried.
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
    // The lock is taken on a companion file because saves replace the state file.
    const fs::path lock_path = path_.string() + ".lock";
    // Mode 0600 keeps the file private to its owner, and O_CLOEXEC keeps programs started later
    // from inheriting the descriptor and with it the lock.
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) throw StateError(lock_path.string() + ": cannot open the lock file: " + std::strerror(errno));

    const auto deadline = std::chrono::steady_clock::now() + options_.lock_wait;
    // EWOULDBLOCK (held elsewhere) and EINTR are retried; any other error closes the descriptor
    // and throws at once.
    while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(lock_fd_);
            throw StateError(lock_path.string() + ": cannot lock: " + std::strerror(err));
        }
        // The deadline is checked only after a failed attempt, so a lock_wait of zero still makes
        // one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            // The holder is looked up while the descriptor is still open, because the lookup needs
            // its device and inode.
            const std::string holder = who_holds(lock_fd_);
            ::close(lock_fd_);
            throw StateError(path_.string() + ": the simulated probe is in use by another process" + holder);
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    // A constructor that throws runs no destructor, so this block closes the lock descriptor
    // itself on any failure.
    try {
        probe_ = std::make_unique<ProbeSimulator>(options_.settings);
        // With no file, or with ignore_saved, the fresh probe counts as what is on disk, so an
        // untouched session writes nothing.
        on_disk_ = kept_part(probe_->snapshot());
        if (options_.ignore_saved) return;
        // symlink_status does not follow links, so a link, even one pointing nowhere, is handed to
        // the reader instead of being taken as a first use.
        if (fs::symlink_status(path_, ec).type() == fs::file_type::not_found) return;  // first use: a fresh probe
        std::string text;
        LoadedState loaded;
        try {
            text = support::read_regular_file(path_, kMaxStateBytes);
            loaded = read_probe_state(text, options_.settings, path_.string());
        } catch (const support::FileError& e) {
            throw DamagedStateError(e.what());
        } catch (const StateError& e) {
            throw DamagedStateError(e.what());
        }
        probe_->restore(loaded.snapshot);
        // No saved_at gives no catch-up. For example, a save at 1000.0 and a clock reading 1600.5
        // give 600.5 s, a clock that went backwards gives a negative value clamped to 0, and three
        // days are capped at the 86400 s default.
        const double away = loaded.saved_at ? seconds_since_epoch(options_.clock()) - *loaded.saved_at : 0.0;
        probe_->advance(std::clamp(away, 0.0, static_cast<double>(options_.max_catch_up.count())));
        // Taken after the restore and the catch-up, so that changed() compares against the probe
        // as loaded.
        on_disk_ = kept_part(probe_->snapshot());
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
        support::write_file_atomically(path_, text, 0600);
    } catch (const support::FileError& e) {
        throw StateError(e.what());
    }
    // Updated only after the write succeeds, so after a failed save changed() still reports the
    // unsaved change.
    on_disk_ = kept_part(probe_->snapshot());
    ++saves_;
}

bool ProbeStateFile::changed() const { return kept_part(probe_->snapshot()) != on_disk_; }

bool ProbeStateFile::save_if_changed() {
    if (!changed()) return false;
    save();
    return true;
}

void ProbeStateFile::reset() {
    // In place: links hold a reference to the probe.
    probe_->restore(ProbeSimulator(options_.settings).snapshot());
}

std::optional<std::vector<uint8_t>> SavingProbe::handle(std::span<const uint8_t> request) {
    // Cleared first, so save_failure() describes only the latest request.
    failure_.reset();
    ProbeSimulator& probe = file_.probe();
    // Taken before handling, so that a change the disk could not keep can be rolled back.
    const ProbeSnapshot before = probe.snapshot();
    auto reply = probe.handle(request);
    try {
        file_.save_if_changed();
    } catch (const StateError& e) {
        // The probe returns to its state before the request, and the missing reply tells the
        // master that the setting was not kept.
        probe.restore(before);
        failure_ = e.what();
        return std::nullopt;
    }
    return reply;
}

}  // namespace ddc::sim
