// Catalogue rows of the device-specific parameters and measured values, in catalogue order. The
// numbered families (element temperatures, positions) are generated; see catalogue.h.
#pragma once

#include "variables/device_enums.h"
#include "variables/variable_row.h"

// Rows name only the members they have; the others keep their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ddc::variables {

// parLiquidAverageTemperature … parTemperatureRef17
inline constexpr VariableRow kMeasuredHeadRows[] = {
    {.name = "parLiquidAverageTemperature", .label = "|en|liquid temp.", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.1f"},
    {.name = "parGasAverageTemperature", .label = "|en|gas temp.", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.1f"},
    {.name = "parMeasuredDistance", .label = "|en|measured dist.", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::Standard, .kind = Kind::Float, .display = "6.3f",
     .min = lim(0), .max = lim(99999.9)},
    {.name = "parTemperatureRef0", .label = "|en|temperature 0", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.1f"},
    {.name = "parTemperatureRef17", .label = "|en|temperature 17", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.1f"},
};

// SelectAverageMethod … parPVUpperSensorLimit_DIAGNOSTIC
inline constexpr VariableRow kSensorRows[] = {
    {.name = "SelectAverageMethod", .label = "|en|selc. ave method", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kAverageMethodEntries},
    {.name = "MultiSpotType", .label = "|en|multi spot type", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Enumerated, .size = 1, .entries = kMultiSpotEntries},
    {.name = "parPVLowerSensorLimit", .label = "|en|lower limit", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "4.1f",
     .range = Range::SensorLower},
    {.name = "parPVUpperSensorLimit", .label = "|en|upper limit", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "4.1f",
     .range = Range::SensorUpper, .actions = {.post_edit = "post_edit_parPVUpperSensorLimit"}},
    {.name = "parPVUpperSensorLimit_DIAGNOSTIC", .label = "|en|upper limit", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Float, .display = "4.1f"},
};

// parHystereseWidth … parDeviceTypeCode
inline constexpr VariableRow kConfigRows[] = {
    {.name = "parHystereseWidth", .label = "|en|hysterese width", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "6.3f",
     .range = Range::Distance},
    {.name = "ClearMemory", .label = "|en|clear memory", .validity = Validity::True, .classes = LOCAL,
     .access = Access::Standard, .kind = Kind::Enumerated, .size = 1, .entries = kClearMemoryEntries,
     .actions = {.post_edit = "WriteTrigger_ClearMemory"}},
    {.name = "parGasOffset", .label = "|en|gas offset", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "6.3f", .range = Range::Distance},
    {.name = "parLiquidOffset", .label = "|en|liquid offset", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "6.3f", .range = Range::Distance},
    {.name = "WaterLevel", .label = "|en|water level", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "6.3f"},
    {.name = "Capacitance", .label = "|en|capacitance", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "4.3f", .unit = "pF"},
    {.name = "Frequency", .label = "|en|frequency", .validity = Validity::True, .classes = DEVICE | DYNAMIC,
     .access = Access::R, .kind = Kind::Float, .display = "4.3f", .unit = "Hz"},
    {.name = "ElementPoint", .label = "|en|element point", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Enumerated, .size = 1, .entries = kElementPointEntries},
    {.name = "ElementPosition", .label = "|en|element position", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Float, .display = "6.3f"},
    {.name = "ElementVolume", .label = "|en|element volume", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "0.1f", .min = lim(1), .max = lim(99999.9)},
    {.name = "SelectWaterSpan", .label = "|en|select water span", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kWaterSpanEntries},
    {.name = "OffsetWater", .label = "|en|offset water", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "3.3f", .range = Range::WaterOffset},
    {.name = "WaterSpan", .label = "|en|water span", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "1.5f", .min = lim(0.1), .max = lim(99.9)},
    {.name = "EmptyFrequency", .label = "|en|empty frequency", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "4.3f", .min = lim(0), .max = lim(9999),
     .unit = "Hz"},
    {.name = "FullFrequency", .label = "|en|full frequency", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "4.3f", .min = lim(0), .max = lim(9999),
     .unit = "Hz"},
    {.name = "parProbeLength", .label = "|en|probe length", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "4.3f", .range = Range::Probe},
    {.name = "WaterFactor", .label = "|en|water factor", .validity = Validity::True, .classes = DEVICE,
     .access = Access::R, .kind = Kind::Float, .display = "1.4f", .unit = "Hz/mm"},
    {.name = "CommonVolt", .label = "|en|common voltage", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Unsigned, .size = 2, .display = "5.1f",
     .scaling = 0.0117647, .unit = "V"},
    {.name = "parOutputCurrent", .label = "|en|fixed current", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Unsigned, .size = 2, .display = ".3f", .scaling = 0.000375,
     .min = lim(0), .max = lim(65535), .unit = "mA"},
    {.name = "ReferenceVolt", .label = "|en|ref. Voltage", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Unsigned, .size = 1, .display = "3.1f", .scaling = 0.08,
     .min = lim(0), .max = lim(255), .unit = "V"},
    {.name = "parCalibrationSelect", .label = "|en|element select", .validity = Validity::True,
     .classes = LOCAL, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kCalibrationSelectEntries, .actions = {.post_edit = "post_edit_parCalibrationSelect"}},
    {.name = "parZeroAdjust", .label = "|en|zero adjust", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "3.1f", .min = lim(-1000), .max = lim(1000)},
    {.name = "parAdjustSpan", .label = "|en|adjust span", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "1.1f", .min = lim(0.8), .max = lim(1.2)},
    {.name = "parTemperatureX", .label = "|en|temperature", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.1f"},
    {.name = "parPositionX", .label = "|en|position", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Position, .kind = Kind::Float, .display = "6.3f", .range = Range::Distance},
    {.name = "parResistanceX", .label = "|en|resistance", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.2f", .unit = "Ohm"},
    {.name = "ResistanceAdjust", .label = "|en|resistance adj.", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "3.2f",
     .min = lim(-1000), .max = lim(1000)},
    {.name = "parElementType", .label = "|en|element type", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Enumerated, .size = 1, .entries = kElementTypeEntries},
    {.name = "parAverageNumber", .label = "|en|average number", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "3.0f", .min = lim(1),
     .max = lim(10)},
    {.name = "parProtectCode", .label = "|en|protect code", .validity = Validity::True, .classes = LOCAL,
     .access = Access::Custody, .kind = Kind::Unsigned, .size = 2, .display = "3.0f", .min = lim(0),
     .max = lim(999), .actions = {.post_edit = "parProtectCode_post_edit"}},
    {.name = "parProtectCode_BACKUP", .label = "|en|protect code", .validity = Validity::True,
     .classes = LOCAL, .access = Access::RW, .kind = Kind::Unsigned, .size = 2, .display = "3.0f",
     .min = lim(0), .max = lim(999)},
    {.name = "parProtectCode_DEVICE", .label = "|en|protect code", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Custody, .kind = Kind::Unsigned, .size = 2, .display = "3.0f",
     .min = lim(0), .max = lim(999)},
    {.name = "parActualError", .label = "|en|present error", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kErrorEntries},
    {.name = "parTemperatureUnit", .label = "|en|temperature unit", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kTemperatureUnitEntries, .actions = {.post_write = "invokeRefresh"}},
    {.name = "parElementNumber", .label = "|en|element number", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Unsigned, .size = 1, .display = "2.0f",
     .min = lim(1), .max = lim(16)},
    {.name = "parPreambles", .label = "|en|no. of preambels", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Unsigned, .size = 1, .display = "2.0f", .min = lim(2),
     .max = lim(20)},
    {.name = "parDistanceUnit", .label = "|en|distance unit", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Enumerated, .size = 1, .entries = kDistanceUnitEntries},
    {.name = "parKindOfInterval", .label = "|en|kind of interval", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kKindOfIntervalEntries},
    {.name = "parBottomPoint", .label = "|en|bottom point", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "6.3f", .range = Range::Distance},
    {.name = "parElementInterval", .label = "|en|element interval", .validity = Validity::Interval,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "6.3f",
     .range = Range::Distance},
    {.name = "parShortErrorValue", .label = "|en|short error", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "4.1f", .range = Range::Temperature},
    {.name = "parOpenErrorValue", .label = "|en|open error", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Float, .display = "4.1f", .range = Range::Temperature},
    {.name = "parDeviceIDNumber", .label = "|en|device ID number", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Unsigned, .size = 3, .display = "8.0f"},
    {.name = "parLastError", .label = "|en|previous error", .validity = Validity::True,
     .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kErrorEntries},
    {.name = "parErrorDisplaySelect", .label = "|en|error dis. sel.", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kOffOnEntries},
    {.name = "parCustodyMode", .label = "|en|custody mode", .validity = Validity::True, .classes = DEVICE,
     .access = Access::R, .kind = Kind::Enumerated, .size = 1, .entries = kOffOnEntries},
    {.name = "parPollingAddress", .label = "|en|polling address", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Unsigned, .size = 1, .display = "2.0f",
     .min = lim(1), .max = lim(15)},
    {.name = "parManufactureID", .label = "|en|manufacturer id", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kManufacturerEntries},
    {.name = "parSoftwareRevision", .label = "|en|software version", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Unsigned, .size = 2, .display = "3.0f"},
    {.name = "parHardwareRevision", .label = "|en|hardware version", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Unsigned, .size = 2, .display = "3.0f"},
    {.name = "BelowBottom", .label = "|en|below bottom", .validity = Validity::True, .classes = DEVICE,
     .access = Access::Standard, .kind = Kind::Enumerated, .size = 1, .entries = kOffOnEntries},
    {.name = "parDeviceTypeCode", .label = "|en|device type code", .validity = Validity::True,
     .classes = DEVICE, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kDeviceTypeCodeEntries},
};

// parTemperature1 … parTemperature16
inline constexpr auto kTemperatureNames = numbered_series<16>("parTemperature");
// The labels pair index by index with kTemperatureNames, so entry i of both series describes the
// same row.
inline constexpr auto kTemperatureLabels = numbered_series<16>("|en|temperature ");
// Builds the 16 rows in a constexpr lambda, so they are fixed at compile time like the
// hand-written tables. Every row uses access ElementTemperature, so set_handling always allows
// reading and leaves writing to write_granted. They carry no range or limits, unlike the position
// rows.
inline constexpr auto kElementTemperatureRows = [] {
    // Value-initialising the array lets each row's unnamed members keep their defaults, matching
    // the hand-written rows that name only what they set.
    std::array<VariableRow, 16> rows{};
    // Row i takes name i and label i. The designated initializers follow the member order of
    // VariableRow, as the language requires.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {.name = kTemperatureNames[i].view(), .label = kTemperatureLabels[i].view(),
                   .validity = Validity::True, .classes = DEVICE | DYNAMIC, .access = Access::ElementTemperature,
                   .kind = Kind::Float, .display = "3.1f"};
    // The row count is 16, the same as both series; the catalogue joins this part right after
    // kMeasuredHeadRows.
    return rows;
}();

// parPosition1 … parPosition16
inline constexpr auto kPositionNames = numbered_series<16>("parPosition");
// The labels pair with kPositionNames by index, in the same way as the temperature series.
inline constexpr auto kPositionLabels = numbered_series<16>("|en|position ");
// Every position row uses access Position and Range::Distance with a "6.3f" display, the same
// settings as the hand-written parPositionX row.
inline constexpr auto kPositionRows = [] {
    // Value-initialising the array lets members such as unit, entries and actions keep their
    // defaults.
    std::array<VariableRow, 16> rows{};
    // Row i takes name i and label i. Each row is class DEVICE only, without DYNAMIC, unlike the
    // temperature rows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {.name = kPositionNames[i].view(), .label = kPositionLabels[i].view(),
                   .validity = Validity::True, .classes = DEVICE, .access = Access::Position,
                   .kind = Kind::Float, .display = "6.3f", .range = Range::Distance};
    // These 16 rows follow kSensorRows in the catalogue and count toward its Float and validity
    // totals.
    return rows;
}();

}  // namespace ddc::variables

#pragma GCC diagnostic pop
