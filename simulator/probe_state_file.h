// A simulated probe that lives in a file between sessions.
//
//   ddc::sim::ProbeStateFile file(ddc::sim::default_state_path());  // locks, loads or starts fresh
//   ddc::hart::InMemoryLink link(file.probe());
//   ... exchanges ...
//   file.save();                                                     // atomic; call when the session ends
//
// Locking: an exclusive advisory lock (flock) on a companion file "<state>.lock"
// (the state file itself is replaced on every save, so it cannot carry the lock).
// A second opener waits up to `lock_wait` and then gets StateError "... is in use
// by another process (pid N)". The lock is released when the object is destroyed.
//
// Saving is explicit: the destructor does not save, so a caller decides what a
// failed session leaves behind (the tool saves after every session, as the
// device keeps what it applied).
//
// The tank keeps moving between sessions: on load it advances by the wall-clock
// time since the save, at most `max_catch_up` (a clock that went backwards
// advances it by nothing).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "simulator/probe_simulator.h"
#include "simulator/probe_state.h"

namespace ddc::sim {

// $XDG_STATE_HOME/ddtool/sim-probe.json, else $HOME/.local/state/ddtool/sim-probe.json
// (relative or empty variables are ignored, as the base directory convention asks).
// Throws StateError when neither variable gives an absolute folder.
std::filesystem::path default_state_path();

struct StateFileOptions {
    ProbeSettings settings{};  // a fresh probe (absent file, reset) and the unlock code
    std::chrono::milliseconds lock_wait{2000};
    std::chrono::seconds max_catch_up{24 * 3600};
    // Wall clock, replaceable so that tests choose the time between sessions.
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
};

class ProbeStateFile {
public:
    // Creates the folder when needed, takes the lock and loads the state (a fresh
    // probe when the file does not exist). Throws StateError (a bad or unreadable
    // file, the lock held elsewhere); nothing is changed on disk then.
    explicit ProbeStateFile(std::filesystem::path path, StateFileOptions options = {});
    ~ProbeStateFile();
    ProbeStateFile(const ProbeStateFile&) = delete;
    ProbeStateFile& operator=(const ProbeStateFile&) = delete;

    ProbeSimulator& probe() { return *probe_; }
    const std::filesystem::path& path() const { return path_; }
    bool loaded() const { return loaded_; }  // false: the file did not exist

    // Writes the probe's state atomically (the old file stays whole on failure). Throws StateError.
    void save();
    // Puts a fresh probe in place (the factory state of the settings); saved by the next save().
    void reset();

private:
    std::filesystem::path path_;
    StateFileOptions options_;
    int lock_fd_ = -1;
    bool loaded_ = false;
    std::unique_ptr<ProbeSimulator> probe_;
};

}  // namespace ddc::sim
