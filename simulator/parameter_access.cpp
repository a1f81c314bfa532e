// The probe's parameter set: what commands 144 and 145 read and write, the
// write permissions, units and the readings derived from the tank.
#include <algorithm>
#include <cmath>

#include "simulator/probe_simulator.h"

namespace ddc::sim {

using hart::Reader;
using hart::Writer;

namespace {
// Equals kElements, so the reference sits one slot past the 16 measuring elements. Arrays indexed
// by calibration_element() need that extra slot, while element_fault() never reports a fault for
// it.
constexpr int kReference = 16;  // slot of the reference element in per-element arrays
constexpr int kElements = 16;
// Callendar-Van Dusen coefficients of a Pt100 above 0 degC, used by resistance_ohm: at 100 degC
// the element reads 100 x (1 + 0.39083 - 0.005775) = 138.51 ohm.
constexpr double kPt100A = 3.9083e-3, kPt100B = -5.775e-7;
// A nonzero fixed-current count sets the loop current directly: 16000 counts give 6.0 mA.
constexpr double kFixedCurrentMaPerCount = 0.000375;
// The common-voltage reading is the supply divided by this step, rounded: 24 / 0.0117647 gives
// 2040 counts.
constexpr double kCommonVoltPerCount = 0.0117647;
constexpr double kSupplyVolts = 24.0;

// The limit checks allow a relative slack of 1e-6, and at least 1e-6 absolute. A value that passed
// through a 32-bit float and lands a hair past a limit is then not refused; with a limit of 250
// the slack is 0.00025.
bool above(double v, double limit) { return v > limit + 1e-6 * std::max(1.0, std::abs(limit)); }
bool below(double v, double limit) { return v < limit - 1e-6 * std::max(1.0, std::abs(limit)); }
}  // namespace

ProbeSimulator::ProbeSimulator(ProbeSettings settings)
    : settings_(settings), tank_(settings.seed), protect_code_(settings.initial_protect_code),
      polling_address_(settings.polling_address) {
    using namespace code;
    stored_[kAveragingMode] = 0;  // standard averaging
    stored_[kMultiSpot] = 1;  // multi-spot
    stored_[kLowerSensorLimit] = -50.0;
    stored_[kUpperSensorLimit] = 250.0;
    stored_[kHysteresisWidth] = 0.005;
    stored_[kGasOffset] = 0.1;
    stored_[kLiquidOffset] = 0.1;
    stored_[kWaterSpanSelect] = 0;   // 1000 mm
    stored_[kWaterSpan] = 1.0;
    stored_[kEmptyFrequency] = 1500.0;
    stored_[kFullFrequency] = 2500.0;
    stored_[kProbeLength] = 9.0;
    stored_[kReferenceVoltRaw] = 62;
    stored_[kAdjustSpan] = 1.0;
    stored_[kAverageNumber] = 5;
    stored_[kTemperatureUnit] = unit::kCelsius;
    stored_[kElementCount] = 16;
    stored_[kRequestPreambles] = 5;
    stored_[kDistanceUnit] = unit::kMetres;
    stored_[kBottomPoint] = 0.3;
    stored_[kElementInterval] = 0.55;
    stored_[kShortErrorValue] = -49.5;
    stored_[kOpenErrorValue] = 359.5;
    stored_[kSerialNumber] = settings.device_id;
    // Runs after the bottom point and interval are stored, since position_m reads them. Volumes
    // start at 100, 350, 600 and so on.
    for (int k = 0; k < kElements; ++k) {
        volume_[static_cast<std::size_t>(k)] = 100.0 + 250.0 * k;
        free_position_[static_cast<std::size_t>(k)] = position_m(k);
    }
}

// ---- units

double ProbeSimulator::to_wire(Quantity q, double si) const {
    // Converts an SI value to the unit the device is set to: 25 degC reads 77 in Fahrenheit or
    // 298.15 in Kelvin. A temperature difference changes only for Fahrenheit, since a kelvin step
    // equals a degree Celsius. A length unit code other than the three listed reads in
    // millimetres.
    switch (q) {
        case Quantity::Temperature:
            switch (static_cast<int>(stored_[code::kTemperatureUnit])) {
                case unit::kFahrenheit: return si * 1.8 + 32.0;
                case unit::kKelvin: return si + 273.15;
                default: return si;
            }
        case Quantity::TemperatureDelta:
            return static_cast<int>(stored_[code::kTemperatureUnit]) == unit::kFahrenheit ? si * 1.8 : si;
        case Quantity::Length:
            switch (static_cast<int>(stored_[code::kDistanceUnit])) {
                case unit::kFeet: return si / 0.3048;
                case unit::kMetres: return si;
                case unit::kInches: return si / 0.0254;
                default: return si * 1000.0;
            }
        case Quantity::None: break;
    }
    return si;
}

double ProbeSimulator::from_wire(Quantity q, double v) const {
    // The inverse of to_wire: 77 in Fahrenheit gives 25 degC, and 1500 in millimetres gives 1.5 m.
    switch (q) {
        case Quantity::Temperature:
            switch (static_cast<int>(stored_[code::kTemperatureUnit])) {
                case unit::kFahrenheit: return (v - 32.0) / 1.8;
                case unit::kKelvin: return v - 273.15;
                default: return v;
            }
        case Quantity::TemperatureDelta:
            return static_cast<int>(stored_[code::kTemperatureUnit]) == unit::kFahrenheit ? v / 1.8 : v;
        case Quantity::Length:
            switch (static_cast<int>(stored_[code::kDistanceUnit])) {
                case unit::kFeet: return v * 0.3048;
                case unit::kMetres: return v;
                case unit::kInches: return v * 0.0254;
                default: return v / 1000.0;
            }
        case Quantity::None: break;
    }
    return v;
}

// ---- readings

int ProbeSimulator::calibration_element() const {
    const int sel = static_cast<int>(stored_[code::kCalibrationSelect]);
    // The reference selection maps to slot kReference; any other selection value is used as the
    // element index itself.
    return sel == code::kReferenceSelection ? kReference : sel;
}

int ProbeSimulator::volume_element() const { return static_cast<int>(stored_[code::kVolumeSelect]); }

double ProbeSimulator::position_m(int k) const {
    // The reference has its own position. Other elements use their free positions when
    // kIntervalKind is nonzero, else the even spacing: element 2 with bottom 0.3 and interval 0.55
    // sits at 1.4 m.
    if (k == kReference) return reference_position_;
    if (stored_[code::kIntervalKind] != 0) return free_position_[static_cast<std::size_t>(k)];
    return stored_[code::kBottomPoint] + k * stored_[code::kElementInterval];
}

double ProbeSimulator::raw_temperature_c(int k) const {
    const auto i = static_cast<std::size_t>(k);
    // The reference resistor is a fixed 100 ohm: it reads as 0 degC.
    if (k == kReference) return 0.0 + tank_.element_scatter_c(k) * 0.1 + trim_[i];
    // An element beyond the fitted count reads the open error value; this is checked before any
    // fault.
    if (k >= static_cast<int>(stored_[code::kElementCount])) return stored_[code::kOpenErrorValue];
    // A broken element reads as the configured error value, like an absent one.
    if (element_fault(k) == WireFault::Open) return stored_[code::kOpenErrorValue];
    if (element_fault(k) == WireFault::Short) return stored_[code::kShortErrorValue];
    return tank_.temperature_c(position_m(k)) + tank_.element_scatter_c(k) + trim_[i];
}

WireFault ProbeSimulator::element_fault(int k) const {
    return k >= 0 && k < kElements ? faults_.element[static_cast<std::size_t>(k)] : WireFault::None;
}

double ProbeSimulator::temperature_c(int k) const {
    // The zero adjust applies only to the reference and to fitted, healthy elements, so error
    // values pass through unchanged. Element 3 reading 20.0 with a zero adjust of 0.2 gives 20.2,
    // while an open element still reads 359.5.
    if (k != kReference && k >= static_cast<int>(stored_[code::kElementCount])) return raw_temperature_c(k);
    if (element_fault(k) != WireFault::None) return raw_temperature_c(k);
    return raw_temperature_c(k) + zero_adjust_[static_cast<std::size_t>(k)];
}

double ProbeSimulator::resistance_ohm(int k) const {
    // Built from the raw temperature, so the zero adjust does not move the resistance; the
    // resistance adjust is added in ohms afterwards.
    const double t = raw_temperature_c(k);
    return 100.0 * (1.0 + kPt100A * t + kPt100B * t * t) + resistance_adjust_[static_cast<std::size_t>(k)];
}

double ProbeSimulator::liquid_average_c() const {
    // Averages fitted, healthy elements below the level less the liquid offset. At a level of 2.0
    // m with offset 0.1 the limit is 1.9 m, so evenly spaced elements at 0.3, 0.85 and 1.4 m count
    // and 1.95 m does not. With none below, the tank temperature at height 0 is returned.
    const double limit = tank_.level_m() - stored_[code::kLiquidOffset];
    double sum = 0;
    int n = 0;
    for (int k = 0; k < static_cast<int>(stored_[code::kElementCount]); ++k)
        if (position_m(k) < limit && element_fault(k) == WireFault::None) sum += temperature_c(k), ++n;
    return n ? sum / n : tank_.temperature_c(0.0);
}

double ProbeSimulator::gas_average_c() const {
    // The same for elements above the level plus the gas offset; with none, the tank temperature
    // 0.5 m above the level is returned.
    const double limit = tank_.level_m() + stored_[code::kGasOffset];
    double sum = 0;
    int n = 0;
    for (int k = 0; k < static_cast<int>(stored_[code::kElementCount]); ++k)
        if (position_m(k) > limit && element_fault(k) == WireFault::None) sum += temperature_c(k), ++n;
    return n ? sum / n : tank_.temperature_c(tank_.level_m() + 0.5);
}

double ProbeSimulator::pv() const { return liquid_average_c(); }

double ProbeSimulator::percent_of_range() const {
    const double lo = stored_[code::kLowerSensorLimit], hi = stored_[code::kUpperSensorLimit];
    // With the default limits of -50 and 250, a PV of 25 degC is 25 percent. refusal() keeps
    // limits written by command 145 at least 0.1 apart.
    return (pv() - lo) / (hi - lo) * 100.0;
}

double ProbeSimulator::loop_current_ma() const {
    if (stored_[code::kFixedCurrentRaw] != 0) return stored_[code::kFixedCurrentRaw] * kFixedCurrentMaPerCount;
    // Otherwise 4 to 20 mA over the range, clamped: 25 percent gives 8.0 mA, and -5 percent would
    // give 3.2 but reads 3.8.
    return std::clamp(4.0 + 0.16 * percent_of_range(), 3.8, 20.5);
}

std::optional<double> ProbeSimulator::read_si(uint8_t c) const {
    using namespace code;
    // Null only for a code with no parameter definition; callers that looked the code up first can
    // take the value directly.
    if (!find_parameter(c)) return std::nullopt;
    if (c >= kFirstTemperature && c < kFirstTemperature + kElements) return temperature_c(c - kFirstTemperature);
    if (c >= kFirstPosition && c < kFirstPosition + kElements) return position_m(c - kFirstPosition);
    // With its line broken the water sensor measures nothing: empty, no capacitance.
    const bool water_ok = faults_.water_sensor == WireFault::None;
    const double water = water_ok ? tank_.water_m() + stored_[kWaterOffset] : 0.0;
    // The span selector counts in metres from 1, so selection 0 is a 1 m span. A water level of
    // 0.25 m then fills a quarter. With the default 1500 and 2500, that gives 65 for capacitance,
    // 1750 for frequency and a water factor of 1.0 per millimetre.
    const double span_m = stored_[kWaterSpanSelect] + 1.0;
    const double fill = std::clamp(water / span_m, 0.0, 1.0);
    const double empty = stored_[kEmptyFrequency], full = stored_[kFullFrequency];
    switch (c) {
        case kLiquidAverage: return liquid_average_c();
        case kGasAverage: return gas_average_c();
        case kMeasuredDistance: return tank_.level_m();
        case kBottomReference: return tank_.temperature_c(0.0);
        case kTopReference: return tank_.temperature_c(stored_[kProbeLength]);
        case kWaterLevel: return water;
        case kCapacitance: return water_ok ? 20.0 + 180.0 * fill : 0.0;
        case kFrequency: return water_ok ? empty + (full - empty) * fill : 0.0;
        case kWaterFactor: return (full - empty) / (span_m * 1000.0);
        case kVolumeElementPosition: return position_m(volume_element());
        case kElementVolume: return volume_[static_cast<std::size_t>(volume_element())];
        case kCommonVoltRaw: return std::round(kSupplyVolts / kCommonVoltPerCount);
        case kZeroAdjust: return zero_adjust_[static_cast<std::size_t>(calibration_element())];
        case kSelectedTemperature: return temperature_c(calibration_element());
        case kSelectedPosition: return position_m(calibration_element());
        case kSelectedResistance: return resistance_ohm(calibration_element());
        case kResistanceAdjust: return resistance_adjust_[static_cast<std::size_t>(calibration_element())];
        case kProtectCode: return protect_code_;
        case kActualError: return actual_error_;
        case kLastError: return last_error_;
        case kCustodyMode: return custody_ ? 1 : 0;
        case kPollingAddress: return polling_address_;
        case kManufacturer: return kManufacturerId;
        case kSoftwareRevision: return settings_.software_revision;
        case kHardwareRevision: return settings_.hardware_revision;
        case code::kDeviceType: return sim::kDeviceType;
        default: return stored_[c];
    }
}

std::optional<double> ProbeSimulator::parameter(uint8_t c) const {
    const ParamDef* def = find_parameter(c);
    if (!def) return std::nullopt;
    const double v = to_wire(def->quantity, *read_si(c));
    // The value as the wire would carry it, in the set unit: a float rounded to single precision,
    // or an integer rounded to the nearest whole number.
    return def->wire == WireType::Float ? static_cast<double>(static_cast<float>(v)) : std::round(v);
}

std::vector<uint8_t> ProbeSimulator::encode_value(const ParamDef& def) const {
    const double v = to_wire(def.quantity, *read_si(def.code));
    if (def.wire == WireType::Float) return Writer().f32(static_cast<float>(v)).take();
    // Integers go as unsigned of the wire size after negatives are raised to 0, so -3.2 sends 0,
    // whereas parameter() would give -3.
    return Writer().uint(static_cast<uint32_t>(std::lround(std::max(0.0, v))), wire_size(def.wire)).take();
}

// ---- command 144 / 145

ProbeSimulator::Response ProbeSimulator::read_parameter(std::span<const uint8_t> data) const {
    // The request's first byte is the parameter index. The reply echoes it, adds a 0 byte, then
    // the value in wire units; bytes after the index are ignored.
    if (data.empty()) return Response{rc::kTooFewBytes, {}};
    const uint8_t index = data[0];
    const auto c = code_of_index(index);
    const ParamDef* def = c ? find_parameter(*c) : nullptr;
    if (!def) return Response{rc::kInvalidSelection, {}};
    return Response{rc::kSuccess, Writer().u8(index).u8(0).bytes(encode_value(*def)).take()};
}

ProbeSimulator::Response ProbeSimulator::write_parameter(std::span<const uint8_t> data) {
    // A write is the index, the write marker, then the value. The steps below decode it, convert
    // it to SI, check refusal, apply it, then count the write.
    if (data.size() < 2) return Response{rc::kTooFewBytes, {}};
    const auto c = code_of_index(data[0]);
    const ParamDef* def = c ? find_parameter(*c) : nullptr;
    if (!def || data[1] != kWriteMarker || def->access == Access::Read) return Response{rc::kInvalidSelection, {}};
    Reader r(data.subspan(2));
    const double wire = def->wire == WireType::Float ? static_cast<double>(r.f32()) : r.uint(wire_size(def->wire));
    if (r.short_read()) return Response{rc::kTooFewBytes, {}};
    const double si = from_wire(def->quantity, wire);
    if (auto refused = refusal(*def, si)) return Response{*refused, {}};
    apply(*def, si);
    ++writes_;
    // Choosing which element a selected value refers to does not count as a change of
    // configuration.
    if (def->access != Access::Selector) config_changed_ = true;
    return Response{rc::kSuccess, {}};
}

std::optional<uint8_t> ProbeSimulator::refusal(const ParamDef& def, double si) const {
    using namespace code;
    // Protection is checked first and only for non-selectors. Write protection or custody mode
    // refuses every other write, and Config parameters also need unlocked().
    if (def.access != Access::Selector) {
        if (write_protect_ || custody_) return rc::kWriteProtected;
        if (def.access == Access::Config && !unlocked()) return rc::kWriteProtected;
    }
    if (auto refused = value_refusal(def, si)) return refused;
    // Enumerated parameters skip the range and position checks below once value_refusal passes
    // them.
    if (def.enumeration) return std::nullopt;
    // The two limits must stay 0.1 apart. With the upper limit at 250, a lower limit of 249.95
    // exceeds 249.9 by more than the slack and is refused as too high.
    if (def.code == kLowerSensorLimit && above(si, stored_[kUpperSensorLimit] - 0.1)) return rc::kTooHigh;
    if (def.code == kUpperSensorLimit && below(si, stored_[kLowerSensorLimit] + 0.1)) return rc::kTooLow;
    // Positions of evenly spaced elements follow from bottom point and interval.
    const bool element_position = (def.code >= kFirstPosition && def.code < kFirstPosition + kElements) ||
                                  (def.code == kSelectedPosition && calibration_element() != kReference);
    if (element_position && stored_[kIntervalKind] == 0) return rc::kInvalidSelection;
    if (def.code >= kFirstTemperature && def.code < kFirstTemperature + kElements &&
        def.code - kFirstTemperature >= static_cast<int>(stored_[kElementCount]))
        return rc::kInvalidSelection;  // no element fitted there
    return std::nullopt;
}

void ProbeSimulator::apply(const ParamDef& def, double si) {
    using namespace code;
    const uint8_t c = def.code;
    if (c >= kFirstTemperature && c < kFirstTemperature + kElements) {
        const int k = c - kFirstTemperature;
        // A temperature write adds a trim that makes the reading equal the value written: reading
        // 20.3 and writing 20.0 lowers the trim by 0.3.
        trim_[static_cast<std::size_t>(k)] += si - temperature_c(k);
        return;
    }
    if (c >= kFirstPosition && c < kFirstPosition + kElements) {
        free_position_[static_cast<std::size_t>(c - kFirstPosition)] = si;
        return;
    }
    const auto cal = static_cast<std::size_t>(calibration_element());
    switch (c) {
        case kMeasuredDistance: tank_.set_level(si); break;
        case kClearMemory: if (si == 1) last_error_ = 0; break;  // a trigger: reads back as 0
        case kElementVolume: volume_[static_cast<std::size_t>(volume_element())] = si; break;
        case kZeroAdjust: zero_adjust_[cal] = si; break;
        case kResistanceAdjust: resistance_adjust_[cal] = si; break;
        case kSelectedPosition:
            if (cal == kReference) reference_position_ = si;
            else free_position_[cal] = si;
            break;
        case kProtectCode: protect_code_ = static_cast<uint16_t>(si); break;
        case kIntervalKind:
            // Leaving even spacing keeps the elements where they are.
            if (stored_[kIntervalKind] == 0 && si != 0)
                for (int k = 0; k < kElements; ++k) free_position_[static_cast<std::size_t>(k)] = position_m(k);
            // Stored only after the copy, since position_m still computes the even positions until
            // kIntervalKind changes.
            stored_[c] = si;
            break;
        default: stored_[c] = si; break;
    }
}

bool ProbeSimulator::set_parameter(uint8_t c, double value) {
    // Takes the value in wire units without the refusal checks. Four status values are set from
    // the raw value, and other read-only parameters are refused. Writable ones go through apply()
    // without counting a write or marking a configuration change.
    const ParamDef* def = find_parameter(c);
    if (!def) return false;
    const double si = from_wire(def->quantity, value);
    switch (c) {
        case code::kActualError: actual_error_ = static_cast<uint8_t>(value); return true;
        case code::kLastError: last_error_ = static_cast<uint8_t>(value); return true;
        case code::kCustodyMode: custody_ = value != 0; return true;
        case code::kPollingAddress: polling_address_ = static_cast<uint8_t>(value); return true;
        default: break;
    }
    if (def->access == Access::Read) return false;
    apply(*def, si);
    return true;
}

}  // namespace ddc::sim
