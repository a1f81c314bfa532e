// The device's menus: the online tree, then the offline twins as differences from it.
#pragma once

#include "menus/menu_model.h"

namespace ddc::menus::device {

// Shorthand for an entry that opens another menu by name; in an offline build the builder appends
// _OFFLINE to that name, so every menu reached this way needs an offline twin in kOffline.
constexpr EntryRow menu(std::string_view name, Cond shown = Cond::Always) {
    return {.name = name, .target = Target::Menu, .shown = shown};
}

// ---------------------------------------------------------------- entries of the online menus

inline constexpr EntryRow kMain[] = {
    menu("Basic_Setup_MENU"), menu("Extended_Calibration_MENU"), menu("WaterBottom_MENU"), menu("Output_MENU"),
    menu("Diagnostics_MENU"), menu("System_Parameters_MENU"),
    menu("Service_MENU", Cond::ServiceAccess),
};

// Entries given by name alone keep EntryRow's remaining defaults; the same variable may appear in
// several menus, and each build makes its own menu item for it.
inline constexpr EntryRow kBasicSetup[] = {
    {.name = "parLiquidAverageTemperature"}, {.name = "parGasAverageTemperature"}, {.name = "parMeasuredDistance"},
    {.name = "SelectAverageMethod"}, {.name = "MultiSpotType"}, {.name = "parHystereseWidth"},
    {.name = "parGasOffset"}, {.name = "parLiquidOffset"}, {.name = "parPVLowerSensorLimit"},
    {.name = "parPVUpperSensorLimit"},
};

// Element entries: the editable and read-only forms are alternatives under mutually exclusive
// conditions, each with the report texts of its own source position.
template <Source S, int Line, int Column>
constexpr EntryRow element(std::string_view member, Cond shown, bool read_only) {
    // Only element entries carry report texts: the builder logs them when the selected array
    // element or its member is missing, or the member's kind is not accepted.
    return {.name = member, .target = Target::Element, .shown = shown, .read_only = read_only,
            .reports = &at<S, Line, Column>};
}

// Short aliases used as the Source template argument of the element rows below.
constexpr auto On = Source::OnlineM;      // the online menus' DD source
constexpr auto Off = Source::OfflineMNew;  // the offline menus' DD source

// The paired conditions are negations of one cached test, so a build shows the three variables,
// TEMPERATURE, one POSITION row and four of the eight VOLUME to RESISTANCEADJUST rows: nine
// entries.
inline constexpr EntryRow kExtendedCalibration[] = {
    {.name = "parAdjustSpan"}, {.name = "parElementType"}, {.name = "parCalibrationSelect"},
    element<On, 49, 60>("TEMPERATURE", Cond::Always, true),
    element<On, 52, 68>("POSITION", Cond::PositionEditable, false),
    element<On, 54, 68>("POSITION", Cond::PositionLocked, true),
    element<On, 61, 60>("VOLUME", Cond::Unlocked, false),
    element<On, 62, 60>("ZEROADJUST", Cond::Unlocked, false),
    element<On, 63, 60>("RESISTANCE", Cond::Unlocked, true),
    element<On, 64, 60>("RESISTANCEADJUST", Cond::Unlocked, false),
    element<On, 68, 60>("VOLUME", Cond::Locked, true),
    element<On, 69, 60>("ZEROADJUST", Cond::Locked, true),
    element<On, 70, 60>("RESISTANCE", Cond::Locked, true),
    element<On, 71, 60>("RESISTANCEADJUST", Cond::Locked, true),
};

// Offline: E.VOLUME is read-only also when unlocked; positions of the offline source.
inline constexpr EntryRow kExtendedCalibrationOffline[] = {
    {.name = "parAdjustSpan"}, {.name = "parElementType"}, {.name = "parCalibrationSelect"},
    element<Off, 25, 60>("TEMPERATURE", Cond::Always, true),
    element<Off, 28, 68>("POSITION", Cond::PositionEditable, false),
    element<Off, 30, 68>("POSITION", Cond::PositionLocked, true),
    element<Off, 37, 60>("VOLUME", Cond::Unlocked, true),
    element<Off, 38, 53>("ZEROADJUST", Cond::Unlocked, false),
    element<Off, 39, 60>("RESISTANCE", Cond::Unlocked, true),
    element<Off, 40, 60>("RESISTANCEADJUST", Cond::Unlocked, false),
    element<Off, 44, 60>("VOLUME", Cond::Locked, true),
    element<Off, 45, 53>("ZEROADJUST", Cond::Locked, true),
    element<Off, 46, 60>("RESISTANCE", Cond::Locked, true),
    element<Off, 47, 60>("RESISTANCEADJUST", Cond::Locked, true),
};

// These names reappear, with others, in the two WB_* menus below; each menu builds its own items.
inline constexpr EntryRow kWaterBottom[] = {
    {.name = "WaterLevel"}, {.name = "Capacitance"}, {.name = "Frequency"}, {.name = "SelectWaterSpan"},
    {.name = "OffsetWater"}, {.name = "WaterSpan"}, {.name = "EmptyFrequency"}, {.name = "FullFrequency"},
    {.name = "parProbeLength"}, {.name = "WaterFactor"},
};

// parPreambles is made read-only in this menu's offline twin only.
inline constexpr EntryRow kOutput[] = {
    {.name = "parPollingAddress"}, {.name = "parPreambles"}, {.name = "parOutputCurrent"}, {.name = "CommonVolt"},
    {.name = "ReferenceVolt"},
};

// ClearMemory is dropped from this menu's offline twin by left_out; every other entry is shared.
inline constexpr EntryRow kDiagnostics[] = {
    {.name = "parActualError"}, {.name = "parLastError"}, {.name = "BelowBottom"}, {.name = "parShortErrorValue"},
    {.name = "parOpenErrorValue"}, {.name = "parErrorDisplaySelect"}, {.name = "ClearMemory"},
    {.name = "parCustodyMode"}, {.name = "parProtectCode"}, {.name = "parTemperatureRef0"},
    {.name = "parTemperatureRef17"},
};

// The offline twin uses these entries unchanged.
inline constexpr EntryRow kSystemParameters[] = {
    {.name = "parManufactureID"}, {.name = "parSoftwareRevision"}, {.name = "parHardwareRevision"},
    {.name = "parDeviceTypeCode"}, {.name = "parDeviceIDNumber"}, {.name = "parTemperatureUnit"},
    {.name = "parDistanceUnit"}, {.name = "parBottomPoint"}, {.name = "parElementNumber"},
    {.name = "parKindOfInterval"}, {.name = "parElementInterval"}, {.name = "parAverageNumber"},
};

// Reached from Main only under ServiceAccess; both submenus have offline twins that mark every
// entry read-only.
inline constexpr EntryRow kService[] = {menu("Element_Temperature_MENU"), menu("Element_Position_MENU")};

// Both tables come from variables with the bounds 1 and 16; their offline twins set all_read_only.
inline constexpr auto kElementTemperature = variables<1, 16>(kTemperatureNames);
inline constexpr auto kElementPosition = variables<1, 16>(kPositionNames);

// Mixes the average temperatures and distance with the two reference temperatures also listed
// under Diagnostics.
inline constexpr EntryRow kPrimaryValues[] = {
    {.name = "parLiquidAverageTemperature"}, {.name = "parGasAverageTemperature"}, {.name = "parMeasuredDistance"},
    {.name = "parTemperatureRef0"}, {.name = "parTemperatureRef17"},
};

// Element_Temperature1 and 2 take the bounds 1 to 10 and 11 to 16 of the same names; the second
// also carries four setup variables listed in kBasicSetup.
inline constexpr auto kElementTemperature1 = variables<1, 10>(kTemperatureNames);
inline constexpr auto kElementTemperature2 = join(variables<11, 16>(kTemperatureNames), rows({
    {.name = "SelectAverageMethod"}, {.name = "MultiSpotType"}, {.name = "parPVLowerSensorLimit"},
    {.name = "parPVUpperSensorLimit"},
}));
// Offline: the element temperatures only with the service code, and then read-only.
inline constexpr auto kElementTemperature2Offline =
    join(variables<11, 16>(kTemperatureNames, true, Cond::ServiceAccess), rows({
    {.name = "SelectAverageMethod"}, {.name = "MultiSpotType"}, {.name = "parPVLowerSensorLimit"},
    {.name = "parPVUpperSensorLimit"},
}));
// The position pair mirrors the temperature pair; only the second carries ClearMemory, which its
// offline twin leaves out.
inline constexpr auto kElementPosition1 = variables<1, 10>(kPositionNames);
inline constexpr auto kElementPosition2 = join(variables<11, 16>(kPositionNames), rows({
    {.name = "parHystereseWidth"}, {.name = "ClearMemory"}, {.name = "parGasOffset"}, {.name = "parLiquidOffset"},
}));

inline constexpr EntryRow kWbPrimaryAdvancedTemp[] = {
    {.name = "WaterLevel"}, {.name = "Capacitance"}, {.name = "Frequency"}, {.name = "ElementPoint"},
    {.name = "ElementPosition"}, {.name = "ElementVolume"}, {.name = "SelectWaterSpan"}, {.name = "OffsetWater"},
    {.name = "WaterSpan"},
};

inline constexpr EntryRow kWbAdjustmentOperationPower[] = {
    {.name = "EmptyFrequency"}, {.name = "FullFrequency"}, {.name = "parProbeLength"}, {.name = "WaterFactor"},
    {.name = "CommonVolt"}, {.name = "parOutputCurrent"}, {.name = "ReferenceVolt"},
};

// Holds parProtectCode, the value the builder's display conditions read.
inline constexpr EntryRow kTemperatureAdjustment[] = {
    {.name = "parCalibrationSelect"}, {.name = "parZeroAdjust"}, {.name = "parAdjustSpan"},
    {.name = "parTemperatureX"}, {.name = "parPositionX"}, {.name = "parResistanceX"},
    {.name = "ResistanceAdjust"}, {.name = "parElementType"}, {.name = "parAverageNumber"},
    {.name = "parProtectCode"},
};

// The device settings are split over two menus of ten entries each.
inline constexpr EntryRow kDeviceSettings1[] = {
    {.name = "parActualError"}, {.name = "parTemperatureUnit"}, {.name = "parElementNumber"},
    {.name = "parPreambles"}, {.name = "parDistanceUnit"}, {.name = "parKindOfInterval"},
    {.name = "parBottomPoint"}, {.name = "parElementInterval"}, {.name = "parShortErrorValue"},
    {.name = "parOpenErrorValue"},
};

inline constexpr EntryRow kDeviceSettings2[] = {
    {.name = "parDeviceIDNumber"}, {.name = "parLastError"}, {.name = "parErrorDisplaySelect"},
    {.name = "parCustodyMode"}, {.name = "parPollingAddress"}, {.name = "parManufactureID"},
    {.name = "parSoftwareRevision"}, {.name = "parHardwareRevision"}, {.name = "BelowBottom"},
    {.name = "parDeviceTypeCode"},
};

// Device_Data_MENU is the one online menu without an offline twin in kOffline.
inline constexpr EntryRow kDeviceData[] = {
    {.name = "tag"}, {.name = "descriptor"}, {.name = "message"}, {.name = "date"}, {.name = "final_assembly_number"},
};

// ---------------------------------------------------------------- the online menus, in registration order

inline constexpr MenuRow kOnline[] = {
    {.name = "Main_MENU", .label = "|en|Main Menu", .entries = kMain},
    {.name = "Basic_Setup_MENU", .label = "basic setup", .entries = kBasicSetup},
    {.name = "Extended_Calibration_MENU", .label = "extended calibr.", .entries = kExtendedCalibration},
    {.name = "WaterBottom_MENU", .label = "water bottom meas.", .entries = kWaterBottom},
    {.name = "Output_MENU", .label = "output", .entries = kOutput},
    {.name = "Diagnostics_MENU", .label = "diagnostics", .entries = kDiagnostics},
    {.name = "System_Parameters_MENU", .label = "system parameters", .entries = kSystemParameters},
    {.name = "Service_MENU", .label = "|en|service", .entries = kService},
    {.name = "Element_Temperature_MENU", .label = "element temperature", .entries = kElementTemperature},
    {.name = "Element_Position_MENU", .label = "element position", .entries = kElementPosition},
    {.name = "Primary_Values_MENU", .label = "|en|Primary Values", .entries = kPrimaryValues},
    {.name = "Element_Temperature1_MENU", .label = "|en|Element Temperature 1", .entries = kElementTemperature1},
    {.name = "Element_Temperature2_MENU", .label = "|en|Element Temperature 2", .entries = kElementTemperature2},
    {.name = "Element_Position1_MENU", .label = "|en|Element Position 1", .entries = kElementPosition1},
    {.name = "Element_Position2_MENU", .label = "|en|Element Position 2", .entries = kElementPosition2},
    {.name = "WB_Primary_Advanced_temp_MENU", .label = "|en|WB Primary Advanced temp",
     .entries = kWbPrimaryAdvancedTemp},
    {.name = "WB_Adjustment_Operation_Power_MENU", .label = "|en|WB Adjustment Operation Power",
     .entries = kWbAdjustmentOperationPower},
    {.name = "Temperature_Adjustment_MENU", .label = "|en|Temperature Adjustment", .entries = kTemperatureAdjustment},
    {.name = "Device_Settings1_MENU", .label = "|en|Device Settings 1", .entries = kDeviceSettings1},
    {.name = "Device_Settings2_MENU", .label = "|en|Device Settings 2", .entries = kDeviceSettings2},
    {.name = "Device_Data_MENU", .label = "|en|Device Data", .entries = kDeviceData},
};

// ---------------------------------------------------------------- the offline twins, in registration order

// An offline menu: its twin's label and entries, with the differences given here.
struct OfflineRow {
    // Name the offline menu is registered under: each here is its twin's name plus _OFFLINE, the
    // form submenu references of offline menus look up.
    std::string_view name;
    // Name of the online MenuRow whose label, and entries unless replaced, are reused; resolve
    // matches it exactly.
    std::string_view twin;
    // Marks every built item read-only, on top of each entry's own read_only flag.
    bool all_read_only = false;
    // One entry name to skip; empty skips nothing, and every entry with that name is skipped.
    std::string_view left_out = {};
    // One entry name to mark read-only; empty marks none.
    std::string_view read_only = {};
    // An empty span keeps the twin's entries.
    std::span<const EntryRow> own_entries = {};  // replaces the twin's entries where conditions differ
};

// The order differs from kOnline; each row sets at most one difference, and rows with none reuse
// their twin unchanged.
inline constexpr OfflineRow kOffline[] = {
    {.name = "Main_MENU_OFFLINE", .twin = "Main_MENU"},
    {.name = "Primary_Values_MENU_OFFLINE", .twin = "Primary_Values_MENU"},
    {.name = "Element_Temperature1_MENU_OFFLINE", .twin = "Element_Temperature1_MENU", .all_read_only = true},
    {.name = "Element_Temperature2_MENU_OFFLINE", .twin = "Element_Temperature2_MENU",
     .own_entries = kElementTemperature2Offline},
    {.name = "Element_Position1_MENU_OFFLINE", .twin = "Element_Position1_MENU"},
    {.name = "Element_Position2_MENU_OFFLINE", .twin = "Element_Position2_MENU", .left_out = "ClearMemory"},
    {.name = "WB_Primary_Advanced_temp_MENU_OFFLINE", .twin = "WB_Primary_Advanced_temp_MENU"},
    {.name = "WB_Adjustment_Operation_Power_MENU_OFFLINE", .twin = "WB_Adjustment_Operation_Power_MENU"},
    {.name = "Temperature_Adjustment_MENU_OFFLINE", .twin = "Temperature_Adjustment_MENU"},
    {.name = "Device_Settings1_MENU_OFFLINE", .twin = "Device_Settings1_MENU", .read_only = "parPreambles"},
    {.name = "Device_Settings2_MENU_OFFLINE", .twin = "Device_Settings2_MENU"},
    {.name = "Basic_Setup_MENU_OFFLINE", .twin = "Basic_Setup_MENU"},
    {.name = "Extended_Calibration_MENU_OFFLINE", .twin = "Extended_Calibration_MENU",
     .own_entries = kExtendedCalibrationOffline},
    {.name = "WaterBottom_MENU_OFFLINE", .twin = "WaterBottom_MENU"},
    {.name = "Output_MENU_OFFLINE", .twin = "Output_MENU", .read_only = "parPreambles"},
    {.name = "Diagnostics_MENU_OFFLINE", .twin = "Diagnostics_MENU", .left_out = "ClearMemory"},
    {.name = "System_Parameters_MENU_OFFLINE", .twin = "System_Parameters_MENU"},
    {.name = "Service_MENU_OFFLINE", .twin = "Service_MENU"},
    {.name = "Element_Temperature_MENU_OFFLINE", .twin = "Element_Temperature_MENU", .all_read_only = true},
    {.name = "Element_Position_MENU_OFFLINE", .twin = "Element_Position_MENU", .all_read_only = true},
};

// Turns an offline row into a full MenuRow by a linear search of kOnline for its twin; the first
// match wins.
constexpr MenuRow resolve(const OfflineRow& off) {
    for (const MenuRow& on : kOnline) {
        if (on.name != off.twin) continue;
        // offline_twin makes the builder append _OFFLINE to submenu names, e.g.
        // Main_MENU_OFFLINE's entry Basic_Setup_MENU becomes a reference to
        // Basic_Setup_MENU_OFFLINE.
        return {.name = off.name, .label = on.label, .entries = off.own_entries.empty() ? on.entries : off.own_entries,
                .offline_twin = true, .all_read_only = off.all_read_only, .left_out = off.left_out,
                .read_only = off.read_only};
    }
    throw "offline menu without an online twin";  // not a constant expression: fails the build
}

// Every online menu but Device_Data_MENU has exactly one twin: 21 against 20.
static_assert(std::size(kOnline) == 21 && std::size(kOffline) == 20);
// The offline calibration table replaces the online one entry for entry, so a row added to only
// one of them fails the build.
static_assert(std::size(kExtendedCalibration) == std::size(kExtendedCalibrationOffline));

}  // namespace ddc::menus::device
