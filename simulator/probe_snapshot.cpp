// Saving and restoring the probe's state, and the practice faults.
#include <algorithm>

#include "simulator/probe_simulator.h"

namespace ddc::sim {

// Copies every member the probe remembers, and reads the tank's time and level base through its
// accessors. The settings that are not copied (unlock code, preambles, revisions, signalling,
// flags, seconds per transaction) and the write counter are not saved, so a probe that restores
// this snapshot keeps its own values for them.
ProbeSnapshot ProbeSimulator::snapshot() const {
    ProbeSnapshot s;
    s.seed = settings_.seed;
    s.device_id = settings_.device_id;
    s.stored = stored_;
    s.zero_adjust = zero_adjust_;
    s.resistance_adjust = resistance_adjust_;
    s.trim = trim_;
    s.volume = volume_;
    s.free_position = free_position_;
    s.reference_position = reference_position_;
    s.protect_code = protect_code_;
    s.polling_address = polling_address_;
    s.actual_error = actual_error_;
    s.last_error = last_error_;
    s.write_protect = write_protect_;
    s.custody = custody_;
    s.config_changed = config_changed_;
    s.cold_start = cold_start_;
    s.tag = tag_;
    s.descriptor = descriptor_;
    s.message = message_;
    s.date = date_;
    s.final_assembly = final_assembly_;
    s.tank_time = tank_.time();
    s.tank_level_base = tank_.level_base_m();
    s.faults = faults_;
    return s;
}

// The tank is rebuilt from the saved seed before its time and level base are put back. Doing it
// the other way round would reset the restored time. Settings other than seed and device id, and
// the write counter, stay as they were.
void ProbeSimulator::restore(const ProbeSnapshot& s) {
    settings_.seed = s.seed;
    settings_.device_id = s.device_id;
    tank_ = TankModel(s.seed);
    tank_.restore(s.tank_time, s.tank_level_base);
    stored_ = s.stored;
    zero_adjust_ = s.zero_adjust;
    resistance_adjust_ = s.resistance_adjust;
    trim_ = s.trim;
    volume_ = s.volume;
    free_position_ = s.free_position;
    reference_position_ = s.reference_position;
    protect_code_ = s.protect_code;
    polling_address_ = s.polling_address;
    actual_error_ = s.actual_error;
    last_error_ = s.last_error;
    write_protect_ = s.write_protect;
    custody_ = s.custody;
    config_changed_ = s.config_changed;
    cold_start_ = s.cold_start;
    tag_ = s.tag;
    descriptor_ = s.descriptor;
    message_ = s.message;
    date_ = s.date;
    final_assembly_ = s.final_assembly;
    faults_ = s.faults;
}

// Custody lives in custody_ rather than in faults_, so it is put first in the list by hand.
std::vector<std::string> ProbeSimulator::active_faults() const {
    auto out = faults_.describe();
    if (custody_) out.insert(out.begin(), "custody");
    return out;
}

// The whole list is parsed before any request is applied, so a bad entry changes nothing. The
// requests are then applied in the order given.
void ProbeSimulator::set_fault(std::string_view fault_list) {
    for (const auto& request : parse_probe_fault(fault_list)) apply_fault(request);
}

void ProbeSimulator::apply_fault(const FaultRequest& r) {
    using Kind = FaultRequest::Kind;
    switch (r.kind) {
        case Kind::Element: {
            // An element request with no wire fault changes nothing; only Clear removes element
            // faults.
            if (r.wire == WireFault::None) return;
            // Element numbers 1 to 16 map to slots 0 to 15, and numbers out of range are clamped:
            // 0 goes to slot 0 and 20 goes to slot 15.
            auto& slot = faults_.element[static_cast<std::size_t>(std::clamp(r.element, 1, 16) - 1)];
            // Setting the same fault twice raises no second alarm, so the error memory is not
            // shifted again.
            if (slot == r.wire) return;  // already reported
            slot = r.wire;
            raise_error(element_error(r.element, r.wire));
            return;
        }
        case Kind::WaterSensor:
            // As with elements, a repeated water-line fault leaves the error memory alone.
            if (faults_.water_sensor == r.wire) return;
            faults_.water_sensor = r.wire;
            raise_error(r.wire == WireFault::Short ? kWaterLineShortError : kWaterLineOpenError);
            return;
        case Kind::Custody: custody_ = true; return;
        case Kind::Response: faults_.next_response = r.value; return;
        // Status bits accumulate by OR over several requests, while a forced response code
        // replaces the earlier one.
        case Kind::Status: faults_.next_status |= r.value; return;
        case Kind::Clear:
            // Mended: the alarm goes, and the error memory keeps it as the previous error.
            faults_ = {};
            custody_ = false;
            // Only a nonzero alarm moves to the previous error, so a second Clear does not wipe
            // the remembered one.
            if (actual_error_ != 0) last_error_ = actual_error_;
            actual_error_ = 0;
            return;
    }
}

}  // namespace ddc::sim
