/*
 * Builds, at compile time, the probe's table of parameter definitions: the fixed rows are merged
 * with one temperature row and one position row for each of the 16 elements, sorted by code, and
 * checked by static_assert to hold 91 distinct codes no higher than 99. find_parameter
 * binary-searches that sorted array, and parameter_table hands out the same array. value_refusal
 * checks one SI value against a row's enumeration set or limits. kept_as_written picks the Config
 * and Selector rows a saved state lists. code_of_index and wire_size translate the BCD index and
 * the wire types.
 */
#include "simulator/parameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ddc::sim {
namespace {

using enum WireType;
using enum Access;
using enum Quantity;

constexpr double kMaxDistance = 99.999;  // metres; the longest tank the firmware accepts
// Selector values 0 to 15 pick an element and 19 is code::kReferenceSelection. Because of the gap
// from 16 to 18, this is a choices list rather than a max, so value_refusal refuses 16, 17 and 18.
constexpr std::array<uint8_t, 17> kCalibrationChoices{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19};
// HART unit codes accepted by temperature_unit and distance_unit; value_refusal compares the
// written value to these bytes by exact equality.
constexpr std::array<uint8_t, 3> kTemperatureUnits{unit::kCelsius, unit::kFahrenheit, unit::kKelvin};
constexpr std::array<uint8_t, 4> kDistanceUnits{unit::kFeet, unit::kMetres, unit::kInches, unit::kMillimetres};

// Every row except the per-element ones, which make_table adds. Omitted fields keep ParamDef's
// defaults, so a bare row is a Float, Read, quantity-free value with no limits. Row order here is
// free because make_table sorts.
constexpr ParamDef kFixed[] = {
    {.code = 0, .name = "liquid_average_temperature", .quantity = Temperature},
    {.code = 1, .name = "gas_average_temperature", .quantity = Temperature},
    {.code = 2, .name = "measured_distance", .access = Config, .quantity = Length, .max = 99.9999},
    {.code = 7, .name = "bottom_reference_temperature", .quantity = Temperature},
    {.code = 9, .name = "top_reference_temperature", .quantity = Temperature},
    {.code = 26, .name = "average_method", .wire = U8, .access = Config, .enumeration = true, .max = 1},
    {.code = 27, .name = "spot_type", .wire = U8, .access = Config, .enumeration = true, .max = 1},
    {.code = 28, .name = "lower_sensor_limit", .access = Config, .quantity = Temperature, .min = -210, .max = 359.5},
    {.code = 29, .name = "upper_sensor_limit", .access = Config, .quantity = Temperature, .min = -210, .max = 359.5},
    {.code = 46, .name = "hysteresis_width", .access = Config, .quantity = Length, .max = kMaxDistance},
    {.code = 47, .name = "clear_memory", .wire = U8, .access = Config, .enumeration = true, .max = 1},
    {.code = 48, .name = "gas_offset", .access = Config, .quantity = Length, .max = kMaxDistance},
    {.code = 49, .name = "liquid_offset", .access = Config, .quantity = Length, .max = kMaxDistance},
    {.code = 50, .name = "water_level", .quantity = Length},
    {.code = 51, .name = "capacitance_pf"},
    {.code = 52, .name = "frequency_hz"},
    {.code = 53, .name = "volume_element_select", .wire = U8, .access = Selector, .enumeration = true, .max = 15},
    {.code = 54, .name = "volume_element_position", .quantity = Length},
    {.code = 55, .name = "element_volume", .access = Config, .min = 1, .max = 100000},
    {.code = 57, .name = "water_span_select", .wire = U8, .access = Config, .enumeration = true, .max = 2},
    {.code = 58, .name = "water_offset", .access = Config, .quantity = Length, .min = -0.2, .max = 0.2},
    {.code = 59, .name = "water_span", .access = Config, .min = 0.1, .max = 99.9},
    {.code = 60, .name = "empty_frequency_hz", .access = Config, .max = 9999},
    {.code = 61, .name = "full_frequency_hz", .access = Config, .max = 9999},
    {.code = 62, .name = "probe_length", .access = Config, .quantity = Length, .min = 0.001, .max = 9.999},
    {.code = 63, .name = "water_factor_hz_per_mm"},
    {.code = 67, .name = "common_voltage_raw", .wire = U16},
    {.code = 68, .name = "fixed_current_raw", .wire = U16, .access = Config, .max = 65535},
    {.code = 69, .name = "reference_voltage_raw", .wire = U8, .access = Config, .max = 255},
    {.code = 70, .name = "calibration_element_select", .wire = U8, .access = Selector, .enumeration = true,
     .choices = kCalibrationChoices},
    {.code = 71, .name = "zero_adjust", .access = Config, .quantity = TemperatureDelta, .min = -1000, .max = 1000},
    {.code = 72, .name = "adjust_span", .access = Config, .min = 0.8, .max = 1.2},
    {.code = 73, .name = "selected_temperature", .quantity = Temperature},
    {.code = 74, .name = "selected_position", .access = Config, .quantity = Length, .max = kMaxDistance},
    {.code = 75, .name = "selected_resistance_ohm"},
    {.code = 76, .name = "resistance_adjust_ohm", .access = Config, .min = -1000, .max = 1000},
    {.code = 77, .name = "element_type", .wire = U8, .access = Config, .enumeration = true, .max = 4},
    {.code = 78, .name = "average_number", .access = Config, .min = 1, .max = 10},
    {.code = 79, .name = "protect_code", .wire = U16, .access = ProtectCode, .max = 999},
    {.code = 80, .name = "actual_error", .wire = U8},
    {.code = 81, .name = "temperature_unit", .wire = U8, .access = Config, .enumeration = true,
     .choices = kTemperatureUnits},
    {.code = 82, .name = "element_count", .wire = U8, .access = Config, .min = 1, .max = 16},
    {.code = 83, .name = "request_preambles", .wire = U8, .access = Config, .min = 2, .max = 20},
    {.code = 84, .name = "distance_unit", .wire = U8, .access = Config, .enumeration = true, .choices = kDistanceUnits},
    {.code = 85, .name = "interval_kind", .wire = U8, .access = Config, .enumeration = true, .max = 1},
    {.code = 86, .name = "bottom_point", .access = Config, .quantity = Length, .max = kMaxDistance},
    {.code = 87, .name = "element_interval", .access = Config, .quantity = Length, .max = kMaxDistance},
    {.code = 88, .name = "short_error_value", .access = Config, .quantity = Temperature, .min = -49.5, .max = 359.5},
    {.code = 89, .name = "open_error_value", .access = Config, .quantity = Temperature, .min = -49.5, .max = 359.5},
    {.code = 90, .name = "serial_number", .wire = U24, .access = Config, .max = 16777215},
    {.code = 91, .name = "last_error", .wire = U8},
    {.code = 92, .name = "error_display", .wire = U8, .access = Config, .enumeration = true, .max = 1},
    {.code = 93, .name = "custody_mode", .wire = U8},
    {.code = 94, .name = "polling_address", .wire = U8},
    {.code = 95, .name = "manufacturer", .wire = U8},
    {.code = 96, .name = "software_revision", .wire = U16},
    {.code = 97, .name = "hardware_revision", .wire = U16},
    {.code = 98, .name = "below_bottom", .wire = U8, .access = Config, .enumeration = true, .max = 1},
    {.code = 99, .name = "device_type", .wire = U8},
};

constexpr std::size_t kElements = 16;
// 59 fixed rows plus a temperature and a position row per element gives 59 + 32 = 91, the count
// the static_assert below requires.
constexpr std::size_t kCount = std::size(kFixed) + 2 * kElements;

// Copies the fixed rows first, then appends element k's temperature at kFirstTemperature + k
// (codes 10..25) and its position at kFirstPosition + k (30..45), filling exactly kCount slots.
constexpr std::array<ParamDef, kCount> make_table() {
    std::array<ParamDef, kCount> t{};
    std::size_t n = 0;
    for (const auto& row : kFixed) t[n++] = row;
    for (std::size_t k = 0; k < kElements; ++k) {
        // Element temperatures can be trimmed to a reference reading; positions
        // are free only when the elements are not evenly spaced.
        t[n++] = {.code = static_cast<uint8_t>(code::kFirstTemperature + k), .name = "element_temperature",
                  .access = Config, .quantity = Temperature, .min = -200, .max = 850};
        t[n++] = {.code = static_cast<uint8_t>(code::kFirstPosition + k), .name = "element_position",
                  .access = Config, .quantity = Length, .max = kMaxDistance};
    }
    // The element codes fall between the fixed codes 9 and 26, so the table is sorted by code
    // afterwards. find_parameter's lower_bound relies on that ascending order.
    std::sort(t.begin(), t.end(), [](const ParamDef& a, const ParamDef& b) { return a.code < b.code; });
    return t;
}

constexpr auto kTable = make_table();

// Runs on the sorted table. Each code must be at most 99, the largest two BCD digits carry.
// Adjacent codes must differ, which on sorted data means no code appears twice. A clash between a
// fixed row and an element row would fail the build.
constexpr bool codes_unique_and_decimal() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (kTable[i].code > 99) return false;
        if (i > 0 && kTable[i - 1].code == kTable[i].code) return false;
    }
    return true;
}
static_assert(kTable.size() == 91, "the probe serves 91 parameter codes");
static_assert(codes_unique_and_decimal());

}  // namespace

// Inverse of bcd_index: takes the high and low nibbles as decimal digits and refuses either digit
// above 9. Example: 0x47 gives 4*10+7 = 47, while 0x4A gives nothing. The result is not checked
// against the table.
std::optional<uint8_t> code_of_index(uint8_t index) {
    const uint8_t tens = index >> 4, units = index & 0x0F;
    if (tens > 9 || units > 9) return std::nullopt;
    return static_cast<uint8_t>(tens * 10 + units);
}

// Byte count of each wire type in a frame. The return after the switch is reached only by a value
// outside the four enumerators.
std::size_t wire_size(WireType type) {
    switch (type) {
        case Float: return 4;
        case U8: return 1;
        case U16: return 2;
        case U24: return 3;
    }
    return 0;
}

// Views the namespace-scope constexpr table, so the span stays valid for the whole program.
std::span<const ParamDef> parameter_table() { return kTable; }

namespace {
// Limit tests with a tolerance of one millionth of the limit, or an absolute 1e-6 when the limit's
// magnitude is below 1. Values just past a limit by that margin are still accepted. Example: limit
// 99.999 accepts up to about 99.9991.
bool above(double v, double limit) { return v > limit + 1e-6 * std::max(1.0, std::abs(limit)); }
bool below(double v, double limit) { return v < limit - 1e-6 * std::max(1.0, std::abs(limit)); }
}  // namespace

std::optional<uint8_t> value_refusal(const ParamDef& def, double si) {
    // Response codes as in the probe's command 145: 6 invalid value, 3 too high, 4 too low.
    if (!std::isfinite(si)) return 6;
    // Without a choices list the closed range [min, max] applies, with no tolerance. With a list,
    // the double is compared exactly to each byte, so 19.0 matches the 19 in kCalibrationChoices.
    // An enumeration is refused only with 6, never with 3 or 4.
    if (def.enumeration) {
        const bool listed = def.choices.empty()
                                ? si >= def.min && si <= def.max
                                : std::find(def.choices.begin(), def.choices.end(), si) != def.choices.end();
        return listed ? std::nullopt : std::optional<uint8_t>(6);
    }
    // Both limits zero means unlimited, so any finite value passes. A row with only min zero, such
    // as max 99.999, still refuses negatives with 4. Example: water_offset (-0.2..0.2) refuses 0.3
    // with 3.
    if (def.min != 0.0 || def.max != 0.0) {
        if (above(si, def.max)) return 3;
        if (below(si, def.min)) return 4;
    }
    return std::nullopt;
}

bool kept_as_written(const ParamDef& def) {
    using namespace code;
    // Read and ProtectCode rows are never listed.
    if (def.access != Config && def.access != Selector) return false;
    const uint8_t c = def.code;
    // Per-element temperatures (10..25) and positions (30..45) are excluded; the ranges follow
    // kElements.
    if (c >= kFirstTemperature && c < kFirstTemperature + kElements) return false;
    if (c >= kFirstPosition && c < kFirstPosition + kElements) return false;
    // These Config codes are excluded. Every other Config or Selector row, including selectors 53
    // and 70, is listed.
    switch (c) {
        case kMeasuredDistance: case kClearMemory: case kElementVolume: case kZeroAdjust:
        case kSelectedPosition: case kResistanceAdjust: case kProtectCode:
            return false;
        default:
            return true;
    }
}

const ParamDef* find_parameter(uint8_t c) {
    // lower_bound finds the first row whose code is not below c. An absent code such as 3 lands on
    // row 7, and the equality test then returns nullptr.
    auto it = std::lower_bound(kTable.begin(), kTable.end(), c, [](const ParamDef& d, uint8_t v) { return d.code < v; });
    return it != kTable.end() && it->code == c ? &*it : nullptr;
}

}  // namespace ddc::sim
