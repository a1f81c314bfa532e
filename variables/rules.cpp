/*
 * Decides, from live values read through the host, whether a catalogue variable may be written,
 * whether it is currently valid, and what its lower and upper limits are. Every decision reads
 * variables by name with read_value, which converts module::current_value to double, and compares
 * them with exact equality. Unit-dependent ranges pick one of several constants by the current
 * distance or temperature unit. Other ranges fall back to the row's own min and max, and each
 * limit becomes the narrowest Variant that holds it.
 */
#include "variables/rules.h"

#include <cmath>
#include <limits>

#include "catalogue_base/access_codes.h"
#include "host/services.h"
#include "host/text.h"
#include "variables/device_enums.h"

namespace ddc::variables {

namespace {

// Values of the unit variables the ranges depend on.
constexpr double kFeet = unit_code::kFeet, kMetres = unit_code::kMetres, kInches = unit_code::kInches;
constexpr double kCelsius = unit_code::kCelsius, kFahrenheit = unit_code::kFahrenheit, kKelvin = unit_code::kKelvin;
// Kelvin values are derived from the Celsius constant, so the Temperature lower limit of −49.5 °C
// becomes 223.65 K.
constexpr double kKelvinOffset = 273.15;

// Matches the 184 entry of kDeviceTypeEntries; Access::ElementTemperature is refused for any other
// device type.
constexpr double kThisDeviceType = 184;
constexpr double kDownloadActive = 2;

bool equals(const CallContext& host, std::string_view name, double value) { return read_value(host, name) == value; }

// The protect code the user entered is `which` access code (never, while the setting is unusable).
bool protect_code_is(const CallContext& host, module::AccessCode which) {
    return module::is_access_code(read_value(host, "parProtectCode"), which);
}

// Custody off: either access code unlocks; custody on: only a running download does.
bool standard_rule(const CallContext& host) {
    // Any nonzero parCustodyMode counts as custody on, and in that case the protect code is not
    // read at all.
    if (equals(host, "parCustodyMode", 0)) {
        if (protect_code_is(host, module::AccessCode::FirstUnlock)) return true;
        return protect_code_is(host, module::AccessCode::SecondUnlock);
    }
    return equals(host, "UpDownloadMode", kDownloadActive);
}

// Picks the value for the current distance unit (feet, metres, inches, anything else millimetres).
Variant by_distance_unit(const CallContext& host, double ft, double m, double in, double mm) {
    // Any other code, including one not listed, yields the millimetre value. For example, the
    // Probe lower limit is i2 1 in millimetres but r8 0.001 in metres.
    const double unit = read_value(host, "parDistanceUnit");
    if (unit == kFeet) return narrowest(ft);
    if (unit == kMetres) return narrowest(m);
    if (unit == kInches) return narrowest(in);
    return narrowest(mm);
}

// Picks the value for the current temperature unit; Kelvin is the Celsius value shifted, summed now.
Variant by_temperature_unit(const CallContext& host, double celsius, double fahrenheit, double other) {
    const double unit = read_value(host, "parTemperatureUnit");
    if (unit == kCelsius) return narrowest(celsius);
    if (unit == kFahrenheit) return narrowest(fahrenheit);
    // Kelvin skips narrowest and always yields r8. The other argument serves every unit code not
    // matched above.
    if (unit == kKelvin) return Variant::r8(celsius + kKelvinOffset);
    return narrowest(other);
}

}  // namespace

double read_value(const CallContext& host, std::string_view name) { return module::current_value(host, name).as_double(); }

// Rules without a case, including R, W and RW, return false.
bool write_granted(const CallContext& host, Access rule) {
    switch (rule) {
        case Access::Standard:
            return standard_rule(host);
        case Access::ElementTemperature:
            // && stops at the device-type test, so the protect rules are only read for device type
            // 184.
            return equals(host, "device_type", kThisDeviceType) && standard_rule(host);
        case Access::Position:
            // No exception for a running download, and only the second code unlocks.
            return equals(host, "parKindOfInterval", 1) && equals(host, "parCustodyMode", 0) &&
                   protect_code_is(host, module::AccessCode::SecondUnlock);
        case Access::Custody:
            return equals(host, "parCustodyMode", 0);
        default:
            return false;
    }
}

bool conditional_validity(const CallContext& host, Validity rule, int element) {
    // Element 1 maps to select value 0, and element 20 maps to 19.
    const double selected = element - 1;  // parCalibrationSelect value of element n
    switch (rule) {
        case Validity::Element: {
            // Both operands are read, as the device description evaluates them.
            const bool is_selected = equals(host, "parCalibrationSelect", selected);
            const bool up_down = !equals(host, "UpDown", 0);
            if (is_selected || up_down) return true;
            return !equals(host, "UpDownloadMode", 0);
        }
        // Unlike Element, UpDown is not read here: the row is valid when its element is selected
        // or UpDownloadMode is nonzero.
        case Validity::ZeroAdjust: {
            const bool is_selected = equals(host, "parCalibrationSelect", selected);
            const bool transfer = !equals(host, "UpDownloadMode", 0);
            if (is_selected || transfer) return true;
            return !equals(host, "UpDownloadMode", 0);
        }
        case Validity::Interval:
            return equals(host, "parKindOfInterval", 0);
        default:
            return true;
    }
}

std::optional<Variant> lower_limit(const CallContext& host, const VariableRow& row) {
    switch (row.range) {
        case Range::Distance:
            return narrowest(0);
        case Range::Probe:
            return by_distance_unit(host, 0.0033, 0.001, 0.039, 1);
        case Range::WaterOffset:
            return by_distance_unit(host, -0.656, -0.2, -7.874, -200);
        case Range::Temperature:
            return by_temperature_unit(host, -49.5, -57.1, 1);
        case Range::SensorLower:
            return by_temperature_unit(host, -210, -346, 1);
        case Range::SensorUpper:
            // The lower sensor limit plus 0.1 bounds the upper one from below, and SensorLower's
            // upper limit is the upper sensor limit minus 0.1. Together they keep the two at least
            // 0.1 apart. Both results are r8 even when whole.
            return Variant::r8(read_value(host, "parPVLowerSensorLimit") + 0.1);
        case Range::Constant:
            break;
    }
    // An unset min means no lower limit, returned as nullopt.
    if (!row.min.set) return std::nullopt;
    return narrowest(row.min.value);
}

std::optional<Variant> upper_limit(const CallContext& host, const VariableRow& row) {
    switch (row.range) {
        case Range::Distance:
            return by_distance_unit(host, 328.081, 99.999, 3936.97, 99999);
        case Range::Probe:
            return by_distance_unit(host, 32.805, 9.999, 393.661, 9999);
        case Range::WaterOffset:
            return by_distance_unit(host, 0.656, 0.2, 7.874, 200);
        case Range::Temperature:
            return by_temperature_unit(host, 359.5, 679.1, 1);
        case Range::SensorLower:
            return Variant::r8(read_value(host, "parPVUpperSensorLimit_DIAGNOSTIC") - 0.1);
        case Range::SensorUpper:
            return by_temperature_unit(host, 359.5, 679.1, 1);
        case Range::Constant:
            break;
    }
    if (!row.max.set) return std::nullopt;
    return narrowest(row.max.value);
}

// Whole values in int16 range give i2, e.g. 15. Whole values beyond it but within int32 give i4,
// e.g. 99999 or 16777215. Fractions, NaN and infinities fail one test or the other and give r8.
Variant narrowest(double value) {
    if (value == std::trunc(value)) {
        if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max())
            return Variant::i2(static_cast<std::int16_t>(value));
        if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
            return Variant::i4(static_cast<std::int32_t>(value));
    }
    return Variant::r8(value);
}

}  // namespace ddc::variables
