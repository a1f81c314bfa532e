// The simulated probe's state file format: a small JSON document, versioned.
//
//   {
//     "format": "ddc-sim-probe", "version": 1,
//     "saved_at": 1765590000.5,                      // seconds since 1970 (the tank catches up)
//     "identity": {"seed": 1, "device_id": 369601},
//     "access": "locked" | "unlocked", "locking_code": 0,   // see below
//     "write_protect": false, "custody": false,
//     "status": {"config_changed": false, "cold_start": false},
//     "errors": {"present": 0, "previous": 0},
//     "universal": {"tag": "TT640", "descriptor": "...", "message": "...",
//                   "date": "2020-06-01", "final_assembly": 640002, "polling_address": 0},
//     "parameters": {"26": 0, "27": 1, ...},         // kept-as-written codes, SI units
//     "elements": {"zero_adjust": [17], "resistance_adjust": [17], "trim": [17],
//                  "volume": [16], "position": [16], "reference_position": 0.0},
//     "tank": {"time": 0.0, "level_base": 4.2},
//     "faults": ["open:3", "status:0x10"]
//   }
//
// The unlock code is a secret and never written: an unlocked probe is saved as
// "access": "unlocked" and restored with the unlock code of its settings; a
// locked probe keeps the locking value it holds (it unlocks nothing).
// Missing members take a fresh probe's values; unknown members, wrong types and
// values the probe would refuse are errors naming the file and the member.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "simulator/probe_simulator.h"

namespace ddc::sim {

inline constexpr int kStateVersion = 1;

// A state file that cannot be used; the message names the file and the place.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Serialises a probe's state; `saved_at` in seconds since 1970.
std::string write_probe_state(const ProbeSimulator& probe, double saved_at);

struct LoadedState {
    ProbeSnapshot snapshot;
    std::optional<double> saved_at;  // absent: the tank does not catch up
};

// Parses and checks a state document. `fresh` gives the values of members the
// document leaves out (and the unlock code to restore). `origin` names the file
// in error messages. Throws StateError.
LoadedState read_probe_state(std::string_view text, const ProbeSettings& fresh, const std::string& origin);

}  // namespace ddc::sim
