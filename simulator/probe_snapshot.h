// Everything a simulated probe remembers, as plain data: what a state file
// saves and loads (see probe_state.h). Values are SI, as the probe keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hart/codec.h"
#include "simulator/probe_faults.h"

namespace ddc::sim {

struct ProbeSnapshot {
    // Identity: the seed draws the tank, the device id addresses the probe.
    uint64_t seed = 1;
    uint32_t device_id = 0;

    std::array<double, 100> stored{};  // by parameter code; meaningful where kept_as_written
    std::array<double, 17> zero_adjust{}, resistance_adjust{}, trim{};  // elements 0..15, reference 16
    std::array<double, 16> volume{}, free_position{};
    double reference_position = 0.0;

    uint16_t protect_code = 0;
    uint8_t polling_address = 0;
    uint8_t actual_error = 0, last_error = 0;
    bool write_protect = false, custody = false, config_changed = false, cold_start = true;

    std::string tag, descriptor, message;
    hart::Date date;
    uint32_t final_assembly = 0;

    double tank_time = 0.0, tank_level_base = 0.0;
    ProbeFaults faults;

    friend bool operator==(const ProbeSnapshot&, const ProbeSnapshot&) = default;
};

}  // namespace ddc::sim
