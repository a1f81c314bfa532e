// The probe's own parameter set as the firmware sees it: every parameter code
// that commands 144 and 145 reach, with its wire type, who may change it and
// its limits. Written from the device's side; values are kept in SI units
// (degrees Celsius, metres) and converted to the selected units on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ddc::sim {

enum class WireType : uint8_t { Float, U8, U16, U24 };

enum class Access : uint8_t {
    Read,         // measured or fixed; a write is an invalid selection
    Config,       // configuration: needs the unlock code, no custody, no write protection
    Selector,     // chooses which element per-element codes serve; always writable
    ProtectCode,  // writable while locked (that is how it unlocks), refused in custody
};

enum class Quantity : uint8_t { None, Temperature, TemperatureDelta, Length };

struct ParamDef {
    uint8_t code = 0;  // two decimal digits; travels as BCD
    std::string_view name;
    WireType wire = WireType::Float;
    Access access = Access::Read;
    Quantity quantity = Quantity::None;
    bool enumeration = false;  // out-of-set values are an invalid value selection
    double min = 0.0;          // SI; min == max == 0 means unlimited
    double max = 0.0;
    std::span<const uint8_t> choices = {};  // enumerations with gaps
};

constexpr uint8_t bcd_index(uint8_t code) { return static_cast<uint8_t>(code / 10 * 16 + code % 10); }
std::optional<uint8_t> code_of_index(uint8_t index);

std::size_t wire_size(WireType type);

std::span<const ParamDef> parameter_table();
const ParamDef* find_parameter(uint8_t code);

// The response code with which the firmware refuses `si` for this parameter on
// grounds of its value alone (enumeration set, limits); protection and rules
// that depend on other parameters are the caller's.
std::optional<uint8_t> value_refusal(const ParamDef& def, double si);

// Parameters whose value the firmware keeps as written (not computed, not
// per element, not a trigger or the protect code): what a saved state lists.
bool kept_as_written(const ParamDef& def);

// Codes the firmware treats specially.
namespace code {
inline constexpr uint8_t kLiquidAverage = 0, kGasAverage = 1, kMeasuredDistance = 2;
inline constexpr uint8_t kBottomReference = 7, kTopReference = 9;
inline constexpr uint8_t kFirstTemperature = 10, kFirstPosition = 30;
inline constexpr uint8_t kLowerSensorLimit = 28, kUpperSensorLimit = 29;
inline constexpr uint8_t kClearMemory = 47, kWaterLevel = 50, kCapacitance = 51, kFrequency = 52;
inline constexpr uint8_t kVolumeSelect = 53, kVolumeElementPosition = 54, kElementVolume = 55;
inline constexpr uint8_t kWaterSpanSelect = 57, kWaterOffset = 58, kEmptyFrequency = 60, kFullFrequency = 61;
inline constexpr uint8_t kProbeLength = 62, kWaterFactor = 63, kCommonVoltRaw = 67, kFixedCurrentRaw = 68;
inline constexpr uint8_t kReferenceVoltRaw = 69, kCalibrationSelect = 70, kZeroAdjust = 71;
inline constexpr uint8_t kSelectedTemperature = 73, kSelectedPosition = 74, kSelectedResistance = 75;
inline constexpr uint8_t kResistanceAdjust = 76, kProtectCode = 79, kActualError = 80;
inline constexpr uint8_t kTemperatureUnit = 81, kElementCount = 82, kRequestPreambles = 83;
inline constexpr uint8_t kDistanceUnit = 84, kIntervalKind = 85, kBottomPoint = 86, kElementInterval = 87;
inline constexpr uint8_t kShortErrorValue = 88, kOpenErrorValue = 89, kSerialNumber = 90, kLastError = 91;
inline constexpr uint8_t kCustodyMode = 93, kPollingAddress = 94, kManufacturer = 95;
inline constexpr uint8_t kSoftwareRevision = 96, kHardwareRevision = 97, kDeviceType = 99;
inline constexpr uint8_t kReferenceSelection = 19;  // calibration selector value of the reference element
// Kept as written; no rule of the firmware reads them by code, only their values.
inline constexpr uint8_t kAveragingMode = 26, kMultiSpot = 27, kHysteresisWidth = 46, kGasOffset = 48;
inline constexpr uint8_t kLiquidOffset = 49, kWaterSpan = 59, kAdjustSpan = 72, kAverageNumber = 78;
}  // namespace code

// The HART unit codes the probe converts by (temperature unit, distance unit).
namespace unit {
inline constexpr int kCelsius = 32, kFahrenheit = 33, kKelvin = 35;
inline constexpr int kFeet = 44, kMetres = 45, kInches = 47, kMillimetres = 49;
}  // namespace unit

}  // namespace ddc::sim
