// A simulated probe that lives in a file between sessions.
//
//   ddc::sim::ProbeStateFile file(ddc::sim::default_state_path());  // locks, loads or starts fresh
//   ddc::hart::InMemoryLink link(file.probe());
//   ... exchanges ...
//   file.save();                                                     // atomic
//
// Served to others, the probe is wrapped in a SavingProbe, which saves every
// change before its reply leaves (what the device acknowledged is on disk) and
// writes nothing for a request that changed nothing (a read).
//
// Locking: an exclusive advisory lock (flock) on a companion file "<state>.lock"
// (the state file itself is replaced on every save, so it cannot carry the lock).
// A second opener waits up to `lock_wait` and then gets StateError "... is in use
// by another process (pid N)", the holder found in the kernel's lock table: the
// lock file is never written, so opening the probe to read it writes nothing.
// The lock is released when the object is destroyed.
//
// Saving is explicit: the destructor does not save, so a caller decides what a
// failed session leaves behind. The file holds the device's locking code, so it
// is created readable by its owner only.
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

// A state file that is there but cannot be used (unreadable, garbled, not a state); the way out is
// to start afresh without reading it (StateFileOptions::ignore_saved).
class DamagedStateError : public StateError {
public:
    using StateError::StateError;
};

struct StateFileOptions {
    ProbeSettings settings{};  // a fresh probe (absent file, reset) and the unlock code
    std::chrono::milliseconds lock_wait{2000};
    std::chrono::seconds max_catch_up{24 * 3600};
    // Starts from the factory state without reading the file (a reset of a damaged file).
    bool ignore_saved = false;
    // Wall clock, replaceable so that tests choose the time between sessions.
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
};

class ProbeStateFile {
public:
    // Creates the folder when needed, takes the lock and loads the state (a fresh
    // probe when the file does not exist). Throws DamagedStateError for a bad or
    // unreadable file, StateError for the rest (the lock held elsewhere); nothing
    // is changed on disk then.
    explicit ProbeStateFile(std::filesystem::path path, StateFileOptions options = {});
    ~ProbeStateFile();
    ProbeStateFile(const ProbeStateFile&) = delete;
    ProbeStateFile& operator=(const ProbeStateFile&) = delete;

    ProbeSimulator& probe() { return *probe_; }
    const std::filesystem::path& path() const { return path_; }
    bool loaded() const { return loaded_; }  // false: the file did not exist

    // Writes the probe's state atomically (the old file stays whole on failure). Throws StateError.
    void save();
    // Saves only when the probe keeps something other than what the file holds (the passing of
    // simulated time and the cold-start flag a first reply clears are no change of their own).
    // Returns whether it wrote. Throws StateError.
    bool save_if_changed();
    // Whether the probe keeps something the file does not hold yet.
    bool changed() const;
    // Files written by this object (a read-only session writes none).
    std::size_t saves() const { return saves_; }
    // Puts a fresh probe in place (the factory state of the settings); saved by the next save().
    void reset();

private:
    std::filesystem::path path_;
    StateFileOptions options_;
    int lock_fd_ = -1;
    bool loaded_ = false;
    std::unique_ptr<ProbeSimulator> probe_;
    ProbeSnapshot on_disk_;  // what the file holds (as compared by changed())
    std::size_t saves_ = 0;
};

// The probe of a state file as a HART slave: a request that changes the probe is answered only
// once the change is on disk. When the save fails the change is undone and the request goes
// unanswered, as a device that could not keep a setting does not confirm it; save_failure() says
// why until the next request.
class SavingProbe final : public hart::Slave {
public:
    explicit SavingProbe(ProbeStateFile& file) : file_(file) {}
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override;
    const std::optional<std::string>& save_failure() const { return failure_; }

private:
    ProbeStateFile& file_;
    std::optional<std::string> failure_;
};

}  // namespace ddc::sim
