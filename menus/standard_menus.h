// The host's standard menus: printing, locking, reset, diagnosis, observe/trend, header, the
// up/download list and the connection settings.
#pragma once

#include "menus/menu_model.h"

namespace ddc::menus::standard {

// Both entries target menus, so each name must match a row of kMenus; references_resolve in
// menu_catalogue.h checks this at compile time. This menu is not an offline twin, so the names are
// compared exactly, with no suffix added.
inline constexpr EntryRow kPrintOnline[] = {
    {.name = "Main_MENU", .target = Target::Menu}, {.name = "Device_Data_MENU", .target = Target::Menu},
};
// The device data menu has no offline twin: the offline print shows the online one.
inline constexpr EntryRow kPrintOffline[] = {
    {.name = "Main_MENU_OFFLINE", .target = Target::Menu}, {.name = "Device_Data_MENU", .target = Target::Menu},
};
// These are the two values the Unlocked and Locked conditions test; the entries themselves have no
// condition, so they always show.
inline constexpr EntryRow kLock[] = {{.name = "parProtectCode"}, {.name = "parCustodyMode"}};
// ClearMemory also appears in the up/download list as entry 76, where it is read-only; here it
// keeps the default and is writable.
inline constexpr EntryRow kReset[] = {{.name = "ClearMemory"}};
// Plain variable entries: Target::Variable, Cond::Always and writable by default.
inline constexpr EntryRow kDiagnosis[] = {
    {.name = "parActualError"}, {.name = "parLastError"}, {.name = "device_status"},
};
// Observe and trend show the same five values.
inline constexpr EntryRow kObserve[] = {
    {.name = "parLiquidAverageTemperature"}, {.name = "parGasAverageTemperature"}, {.name = "parMeasuredDistance"},
    {.name = "parTemperatureRef0"}, {.name = "parTemperatureRef17"},
};
// software_revision and tag are also HART universal variables of the up/download list, entries 48
// and 56.
inline constexpr EntryRow kHeaderDummy[] = {
    {.name = "DeviceNameLocal"}, {.name = "DeviceTypeLocal"}, {.name = "software_revision"}, {.name = "tag"},
};
// The first two are members of the DTMData collection, not named items; ADDRESSNr is the only
// read-only entry of the standard menus outside the up/download list.
inline constexpr EntryRow kConnection[] = {
    {.name = "TAG", .target = Target::DtmData},
    {.name = "ADDRESSNr", .target = Target::DtmData, .read_only = true},
    {.name = "__DDC__DynAvailTime"}, {.name = "__DDC__StaticAvailTime"}, {.name = "__DDC__RefreshOnConnect"},
};

// ---------------------------------------------------------------- the up/download list

// Entries 104 to 151: per element n, parZeroAdjust_n, ResistanceAdjust_n, ElementVolume_n (RO).
constexpr std::array<EntryRow, 48> per_element_adjustments() {
    // Value-initialised, then every one of the 48 slots is overwritten by the loop.
    std::array<EntryRow, 48> out{};
    for (std::size_t n = 0; n < 16; ++n) {
        // Element n (0-based) fills slots 3n to 3n+2; for n = 4, element 5, that is slots 12 to
        // 14, list entries 116 to 118.
        out[3 * n] = {.name = kZeroAdjustNames[n].view()};
        out[3 * n + 1] = {.name = kResistanceAdjustNames[n].view()};
        // Each of the 16 ElementVolume entries is read-only, which is 16 of the 59 counted below.
        out[3 * n + 2] = {.name = kElementVolumeNames[n].view(), .read_only = true};
    }
    return out;
}

// join copies the parts end to end in argument order, so the entry numbers in the comments hold
// only while each part keeps its size. The element-20 rows stand apart because the shared families
// hold only 16 names.
inline constexpr auto kUpDownload = join(
    rows({  // 1 to 26
        {.name = "parTemperatureUnit"}, {.name = "parDistanceUnit"}, {.name = "parLiquidAverageTemperature"},
        {.name = "parGasAverageTemperature"}, {.name = "parTemperatureRef0"}, {.name = "parTemperatureRef17"},
        {.name = "WaterLevel"}, {.name = "Capacitance"}, {.name = "Frequency"}, {.name = "ElementPosition"},
        {.name = "WaterFactor"}, {.name = "CommonVolt"}, {.name = "parTemperatureX"}, {.name = "parResistanceX"},
        {.name = "parActualError"}, {.name = "parLastError"}, {.name = "parCustodyMode"},
        {.name = "parPollingAddress"}, {.name = "parManufactureID"}, {.name = "parSoftwareRevision"},
        {.name = "parHardwareRevision"}, {.name = "parDeviceTypeCode"}, {.name = "DeviceNameLocal"},
        {.name = "DeviceTypeLocal"}, {.name = "Invalid_Selection"}, {.name = "parTemperatureRef100Ohm"},
    }),
    variables<1, 16>(kResistanceNames),  // 27 to 42
    rows({{.name = "parResistance_20"}}),  // 43
    rows({  // 44 to 57: HART universal variables
        {.name = "manufacturer_id"}, {.name = "device_type"}, {.name = "universal_revision"},
        {.name = "transmitter_revision"}, {.name = "software_revision"}, {.name = "hardware_revision"},
        {.name = "physical_signaling_code"}, {.name = "device_id"}, {.name = "write_protect"}, {.name = "message"},
        {.name = "descriptor"}, {.name = "date"}, {.name = "tag"}, {.name = "final_assembly_number"},
    }),
    variables<1, 16>(kTemperatureNames, true),  // 58 to 73
    rows({  // 74 to 103
        {.name = "SelectAverageMethod"}, {.name = "parHystereseWidth"}, {.name = "ClearMemory", .read_only = true},
        {.name = "parGasOffset"}, {.name = "parLiquidOffset"}, {.name = "ElementPoint"}, {.name = "ElementVolume"},
        {.name = "SelectWaterSpan"}, {.name = "OffsetWater"}, {.name = "WaterSpan"}, {.name = "EmptyFrequency"},
        {.name = "FullFrequency"}, {.name = "parProbeLength"}, {.name = "parOutputCurrent"},
        {.name = "ReferenceVolt"}, {.name = "parCalibrationSelect_DEVICE"}, {.name = "parZeroAdjust"},
        {.name = "parAdjustSpan"}, {.name = "ResistanceAdjust"}, {.name = "parElementType"},
        {.name = "parAverageNumber"}, {.name = "parProtectCode_DEVICE", .read_only = true},
        {.name = "parPreambles", .read_only = true}, {.name = "parBottomPoint"}, {.name = "parElementInterval"},
        {.name = "parShortErrorValue"}, {.name = "parOpenErrorValue"}, {.name = "parErrorDisplaySelect"},
        {.name = "BelowBottom"}, {.name = "parPositionRef100Ohm"},
    }),
    per_element_adjustments(),  // 104 to 151
    rows({{.name = "parZeroAdjust_20"}, {.name = "ResistanceAdjust_20"}}),  // 152, 153
    rows({  // 154 to 157
        {.name = "parMeasuredDistance", .read_only = true}, {.name = "MultiSpotType", .read_only = true},
        {.name = "parPVLowerSensorLimit", .read_only = true}, {.name = "parPVUpperSensorLimit", .read_only = true},
    }),
    variables<1, 16>(kPositionNames, true),  // 158 to 173
    rows({  // 174 to 177
        {.name = "parPositionX", .read_only = true}, {.name = "parElementNumber", .read_only = true},
        {.name = "parKindOfInterval", .read_only = true}, {.name = "parDeviceIDNumber", .read_only = true},
    }));

// 26+16+1+14+16+30+48+2+4+16+4 = 177; adding or removing a row must update this.
static_assert(kUpDownload.size() == 177);
// The read-only rows are 16 temperatures, 3 in entries 74 to 103, 16 element volumes, 4 in 154 to
// 157, 16 positions and 4 in 174 to 177.
static_assert(count_read_only(kUpDownload) == 59);

// ---------------------------------------------------------------- the ten standard menus, in registration order

inline constexpr MenuRow kPrintOnlineMenu = {.name = "DTM_PrintOnline_Menu", .label = "|en|Online",
                                             .entries = kPrintOnline};
// offline_twin stays false, so entry names are taken as written rather than being mapped to their
// _OFFLINE twins; Main_MENU_OFFLINE is therefore named directly.
inline constexpr MenuRow kPrintOfflineMenu = {.name = "DTM_PrintOffline_Menu", .label = "|en|Offline",
                                              .entries = kPrintOffline};
// The eight remaining menus, registered after the offline tree at indices 43 to 50 of kMenus;
// Observe and Trend share one entry array through their spans.
inline constexpr MenuRow kOthers[] = {
    {.name = "DTM_Lock_Menu", .label = "|en|Un-/Locking", .entries = kLock},
    {.name = "DTM_Reset_Menu", .label = "Reset", .entries = kReset},
    {.name = "DTM_Diagnosis_Menu", .label = "|en|Diagnosis", .entries = kDiagnosis},
    {.name = "DTM_Observe_Menu", .label = "|en|observe", .entries = kObserve},
    {.name = "DTM_Trend_Menu", .label = "Trend", .entries = kObserve},
    {.name = "DTM_HeaderDummy", .label = "Dummy menu for header variables", .entries = kHeaderDummy},
    {.name = "DTM_UpDownload_Menu", .label = "Up-/Download", .entries = kUpDownload},
    {.name = "__DDC__connection_menu", .label = "Communication|de|Kommunikation", .entries = kConnection},
};

}  // namespace ddc::menus::standard
