// Catalogue rows of the working and internal variables and of the per-element calibration
// families, in catalogue order.
#pragma once

#include "variables/device_enums.h"
#include "variables/variable_row.h"

// Rows name only the members they have; the others keep their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ddc::variables {

// __DDC__INVOKEFUNCTIONID … parPositionRef100Ohm
inline constexpr VariableRow kWorkingRows[] = {
    {.name = "__DDC__INVOKEFUNCTIONID", .label = "__DDC__INVOKEFUNCTIONID", .validity = Validity::True,
     .classes = LOCAL, .access = Access::RW, .kind = Kind::Integer, .size = 1},
    {.name = "RESETING_LOCAL", .label = "RESETING_LOCAL", .validity = Validity::True, .classes = LOCAL,
     .access = Access::RW, .kind = Kind::Integer, .size = 1},
    {.name = "parDisplayHidden", .label = "LOCAL", .validity = Validity::False, .classes = LOCAL,
     .access = Access::RW, .kind = Kind::Integer, .size = 1},
    {.name = "__DDC__DTM_is_online", .classes = LOCAL, .kind = Kind::Enumerated, .size = 1,
     .entries = kOnlineEntries},
    {.name = "DeviceNameLocal", .label = "|en|DeviceType", .validity = Validity::True, .classes = LOCAL,
     .access = Access::R, .kind = Kind::Enumerated, .size = 1, .entries = kDeviceNameEntries},
    {.name = "DeviceTypeLocal", .label = "|en|Model", .validity = Validity::True, .classes = LOCAL,
     .access = Access::R, .kind = Kind::Enumerated, .size = 1, .entries = kDeviceModelEntries},
    {.name = "Dummy", .label = "Dummy", .validity = Validity::True, .classes = LOCAL, .access = Access::RW,
     .kind = Kind::Integer, .size = 1},
    {.name = "ClearMemory_DEVICE", .label = "|en|clear memory", .validity = Validity::True, .classes = DEVICE,
     .access = Access::RW, .kind = Kind::Enumerated, .size = 1, .entries = kClearMemoryEntries},
    {.name = "Invalid_Selection", .label = "Invalid parameter", .validity = Validity::False, .classes = LOCAL,
     .access = Access::R, .kind = Kind::Integer, .size = 1},
    {.name = "UpDown", .label = "Holds actual status for Up- and Download", .validity = Validity::True,
     .classes = LOCAL, .access = Access::RW, .kind = Kind::Enumerated, .size = 1, .entries = kUpDownEntries},
    {.name = "parCalibrationSelect_DEVICE", .label = "|en|element select", .validity = Validity::True,
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Enumerated, .size = 1,
     .entries = kCalibrationSelectEntries},
    {.name = "parTemperatureRef100Ohm", .label = "|en|temperature", .validity = Validity::Element,
     .element = 20, .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.1f",
     .actions = {.pre_read = "set_element_CS_20", .pre_write = "set_element_CS_20"}},
    {.name = "parPositionRef100Ohm", .label = "|en|position", .validity = Validity::Element, .element = 20,
     .classes = DEVICE | DYNAMIC, .access = Access::Position, .kind = Kind::Float, .display = "6.3f",
     .min = lim(0), .max = lim(99999),
     .actions = {.pre_read = "set_element_CS_20", .pre_write = "set_element_CS_20"}},
};

// Per-element calibration families: parZeroAdjust_n, parResistance_n, ResistanceAdjust_n,
// ElementVolume_n for n = 1 … 16, then the first three for the reference resistor (n = 20).
inline constexpr int kElementFamilyRows = 16 * 4 + 3;

// Each series holds sixteen names, with index i carrying the suffix i + 1. For example,
// kZeroAdjustNames[0] is parZeroAdjust_1 and kZeroAdjustNames[15] is parZeroAdjust_16.
// kElementRows relies on this when it pairs index i with element n = i + 1.
inline constexpr auto kZeroAdjustNames = numbered_series<16>("parZeroAdjust_");
inline constexpr auto kResistanceNames = numbered_series<16>("parResistance_");
inline constexpr auto kResistanceAdjustNames = numbered_series<16>("ResistanceAdjust_");
inline constexpr auto kElementVolumeNames = numbered_series<16>("ElementVolume_");
// Two method series serve the families. The CS methods go to the zero adjust, resistance and
// resistance-adjust rows, while the volume rows take the EP methods. So element n uses
// set_element_CS_n or set_element_EP_n depending on the family.
inline constexpr auto kSelectCsMethods = numbered_series<16>("set_element_CS_");
inline constexpr auto kSelectEpMethods = numbered_series<16>("set_element_EP_");

// The reference resistor is element 20.
inline constexpr auto kZeroAdjust20 = numbered("parZeroAdjust_", 20);
// Element 20 has only the three CS families and no volume row, so no EP method or ElementVolume
// name is built for it. kSelectCs20 is built from the prefix and number that the working rows
// parTemperatureRef100Ohm and parPositionRef100Ohm write out as set_element_CS_20.
inline constexpr auto kResistance20 = numbered("parResistance_", 20);
inline constexpr auto kResistanceAdjust20 = numbered("ResistanceAdjust_", 20);
inline constexpr auto kSelectCs20 = numbered("set_element_CS_", 20);

constexpr VariableRow zero_adjust_row(std::string_view name, int n, std::string_view method) {
    return {.name = name, .label = "|en|zero adjust", .validity = Validity::ZeroAdjust, .element = n,
            .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "3.1f",
            .min = lim(-1000), .max = lim(1000), .actions = {.pre_read = method, .pre_write = method}};
}
// Resistance is a read-only (Access::R) dynamic value in Ohm with no limits set. Like every family
// here, the row names the selector method for both pre_read and pre_write.
constexpr VariableRow resistance_row(std::string_view name, int n, std::string_view method) {
    return {.name = name, .label = "|en|resistance", .validity = Validity::Element, .element = n,
            .classes = DEVICE | DYNAMIC, .access = Access::R, .kind = Kind::Float, .display = "3.2f",
            .unit = "Ohm", .actions = {.pre_read = method, .pre_write = method}};
}
// Resistance adjust is the one family that uses Order::UnitBeforeHandling. It is writable under
// standard_rule within −1000 … 1000 Ohm.
constexpr VariableRow resistance_adjust_row(std::string_view name, int n, std::string_view method) {
    return {.name = name, .order = Order::UnitBeforeHandling, .label = "|en|resistance adj.",
            .validity = Validity::Element, .element = n, .classes = DEVICE, .access = Access::Standard,
            .kind = Kind::Float, .display = "3.2f", .min = lim(-1000), .max = lim(1000), .unit = "Ohm",
            .actions = {.pre_read = method, .pre_write = method}};
}
// Element volume takes the EP selector rather than CS, has no unit, and is limited to 1 … 100000.
// Its validity is the plain Element rule: the row is valid when element n is selected, UpDown is
// nonzero, or UpDownloadMode is nonzero.
constexpr VariableRow element_volume_row(std::string_view name, int n, std::string_view method) {
    return {.name = name, .label = "|en|element volume", .validity = Validity::Element, .element = n,
            .classes = DEVICE, .access = Access::Standard, .kind = Kind::Float, .display = "6.3f",
            .min = lim(1), .max = lim(100000), .actions = {.pre_read = method, .pre_write = method}};
}

// Builds the 67 rows at compile time in catalogue order. Each element 1 … 16 gets four rows in the
// order zero adjust, resistance, resistance adjust, volume, followed by three rows for element 20.
// Element 1 fills rows 0 … 3, element 16 rows 60 … 63, and element 20 rows 64 … 66, leaving r at
// 67, equal to kElementFamilyRows. Changing a family count means changing that constant too.
inline constexpr auto kElementRows = [] {
    std::array<VariableRow, kElementFamilyRows> rows{};
    std::size_t r = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        // Element numbers start at 1 while the series index starts at 0. conditional_validity
        // later maps element n back to parCalibrationSelect value n − 1, so element 1 is selected
        // by 0.
        const int n = static_cast<int>(i) + 1;
        rows[r++] = zero_adjust_row(kZeroAdjustNames[i].view(), n, kSelectCsMethods[i].view());
        rows[r++] = resistance_row(kResistanceNames[i].view(), n, kSelectCsMethods[i].view());
        rows[r++] = resistance_adjust_row(kResistanceAdjustNames[i].view(), n, kSelectCsMethods[i].view());
        // Volume rows pair the ElementVolume name with the EP method of the same index.
        rows[r++] = element_volume_row(kElementVolumeNames[i].view(), n, kSelectEpMethods[i].view());
    }
    // The reference resistor reuses the first three builders with element 20, so its rows are
    // valid when parCalibrationSelect holds 19.
    rows[r++] = zero_adjust_row(kZeroAdjust20.view(), 20, kSelectCs20.view());
    rows[r++] = resistance_row(kResistance20.view(), 20, kSelectCs20.view());
    rows[r++] = resistance_adjust_row(kResistanceAdjust20.view(), 20, kSelectCs20.view());
    return rows;
}();

// UpDownloadMode, varIdx, varIdx20
inline constexpr VariableRow kIndexHeadRows[] = {
    {.name = "UpDownloadMode", .label = "UpDownloadMode", .classes = LOCAL, .kind = Kind::Enumerated,
     .size = 1, .entries = kUpDownloadModeEntries},
    {.name = "varIdx", .label = "|en|Index", .classes = LOCAL, .kind = Kind::Integer, .size = 1},
    {.name = "varIdx20", .label = "|en|Index", .classes = LOCAL, .kind = Kind::Integer, .size = 1,
     .min = lim(116)},
};

// varIdx1 … varIdx16
inline constexpr auto kIndexNames = numbered_series<16>("varIdx");
// Sixteen index rows, varIdx1 … varIdx16, identical apart from the name. Each is a local integer
// with lower limit 85 and no upper limit, whereas varIdx20 in kIndexHeadRows has lower limit 116.
inline constexpr auto kIndexRows = [] {
    std::array<VariableRow, 16> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {.name = kIndexNames[i].view(), .label = "|en|Index", .classes = LOCAL,
                   .kind = Kind::Integer, .size = 1, .min = lim(85)};
    return rows;
}();

// __DDC__abort_process … __DDC__InterfaceVersion
inline constexpr VariableRow kInternalRows[] = {
    {.name = "__DDC__abort_process", .label = "abort", .classes = LOCAL, .kind = Kind::Enumerated, .size = 1,
     .entries = kAbortEntries},
    {.name = "__DDC__DynAvailTime",
     .label = "Dynamic Parameter Refresh|de|Aktualisierung dynamischer Parameter",
     .help = "timer interval for refresh of dynamic parameters"
             "|de|Zeitintervall für die Aktualisierung dynamischer Parameter",
     .classes = LOCAL, .kind = Kind::Enumerated, .size = 1, .entries = kDynAvailTimeEntries},
    {.name = "__DDC__StaticAvailTime",
     .label = "Static Parameter Refresh|de|Aktualisierung statischer Parameter",
     .help = "timer interval for refresh of static parameters"
             "|de|Zeitintervall für die Aktualisierung statischer Parameter",
     .classes = LOCAL, .kind = Kind::Enumerated, .size = 2, .entries = kStaticAvailTimeEntries},
    {.name = "__DDC__RefreshOnConnect",
     .label = "Refresh on Connect|de|Aktualisierung beim Verbindungsaufbau",
     .help = "Sets the behavior for the connect."
             "\r\n"
             "If refresh is switched off, data that was loaded from the device in a previous session is not "
             "loaded from the device again. Update of the data is then dependend only from the refresh "
             "intervalls."
             "\r\n"
             "If refresh is switched on, all data will be loaded from the device."
             "|de|Legt das Verhalten während eines Verbindungsaufbaus fest."
             "\r\n"
             "Wird die Aktualisierung ausgeschaltet, werden die zuletzt gelesenen Daten weiter verwendet. Die "
             "Aktualiserung der Daten ist dann abhängig von der Einstellung der Aktualisierungsintervalle."
             "\r\n"
             "Wird die Aktualisierung eingeschaltet, werden alle benötigten Daten direkt vom Gerät neu geladen.",
     .classes = LOCAL, .kind = Kind::Enumerated, .size = 1, .entries = kRefreshOnConnectEntries},
    {.name = "__DDC__InterfaceVersion", .label = "Interface Version", .classes = LOCAL,
     .kind = Kind::Enumerated, .size = 1, .entries = kInterfaceVersionEntries},
};

}  // namespace ddc::variables

#pragma GCC diagnostic pop
