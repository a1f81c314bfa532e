// Enumeration entries of the device-specific and internal variables, in declared order.
#pragma once

#include "variables/variable_row.h"

namespace ddc::variables {

// Present and previous error (parActualError, parLastError).
inline constexpr EnumEntry kErrorEntries[] = {
    {0, "|en| "},
    {1, "|en|A01 common line open"},
    {2, "|en|undetermined"},
    {3, "|en|A03 element #1 open"},
    {4, "|en|A04 element #1 short"},
    {5, "|en|A05 element #2 open"},
    {6, "|en|A06 element #2 short"},
    {7, "|en|A07 element #3 open"},
    {8, "|en|A08 element #3 short"},
    {9, "|en|A09 element #4 open"},
    {10, "|en|A10 element #4 short"},
    {11, "|en|A11 element #5 open"},
    {12, "|en|A12 element #5 short"},
    {13, "|en|A13 element #6 open"},
    {14, "|en|A14 element #6 short"},
    {15, "|en|A15 element #7 open"},
    {16, "|en|A16 element #7 short"},
    {17, "|en|A17 element #8 open"},
    {18, "|en|A18 element #8 short"},
    {19, "|en|A19 element #9 open"},
    {20, "|en|A20 element #9 short"},
    {21, "|en|A21 element #10 open"},
    {22, "|en|A22 element #10 short"},
    {23, "|en|A23 element #0 over range"},
    {24, "|en|W24 memory defect (ROM)"},
    {25, "|en|A25 element #11 open"},
    {26, "|en|A26 element #11 short"},
    {27, "|en|A27 element #12 open"},
    {28, "|en|A28 element #12 short"},
    {29, "|en|A29 element exposed"},
    {30, "|en|undetermined"},
    {31, "|en|undetermined"},
    {32, "|en|A32 low power supply"},
    {33, "|en|A33 element #13 open"},
    {34, "|en|A34 element #13 short"},
    {35, "|en|A35 element #14 open"},
    {36, "|en|A36 element #14 short"},
    {37, "|en|A37 element #15 open"},
    {38, "|en|A38 element #15 short"},
    {39, "|en|A39 element #16 open"},
    {40, "|en|A40 element #16 short"},
    {41, "|en|W41 memory defect (RAM)"},
    {42, "|en|W42 memory defect (EEPROM)"},
    {43, "|en|A43 WB: line open"},
    {44, "|en|A44 WB: line short"},
};
// This pins 45 entries, one for each value from 0 to 44 in declared order.
static_assert(std::size(kErrorEntries) == 45);

// "element #1" … "element #16" for values 0 … 15; the calibration selection adds the reference
// resistor as value 19.
inline constexpr auto kElementTexts = numbered_series<16>("|en|element #");
// Value i takes kElementTexts[i] with an empty help, for i from 0 to 15.
inline constexpr auto kElementPointEntries = [] {
    std::array<EnumEntry, 16> a{};
    for (int i = 0; i < 16; ++i) a[i] = {i, kElementTexts[i].view(), ""};
    return a;
}();
// The first 16 entries match kElementPointEntries; the 17th jumps to 19, so values 16 to 18 have
// no entry. set_enumerated therefore sets an upper bound of 19.
inline constexpr auto kCalibrationSelectEntries = [] {
    std::array<EnumEntry, 17> a{};
    for (int i = 0; i < 16; ++i) a[i] = {i, kElementTexts[i].view(), ""};
    a[16] = {19, "|en|reference 100 Ohm resistor", ""};
    return a;
}();

// Texts begin with an "|en|" section marker, like most enumeration texts in this file.
inline constexpr EnumEntry kAverageMethodEntries[] = {{0, "|en|standard"}, {1, "|en|advanced"}};
inline constexpr EnumEntry kMultiSpotEntries[] = {{0, "|en|spot"}, {1, "|en|multi"}};
inline constexpr EnumEntry kClearMemoryEntries[] = {{0, "|en|none"}, {1, "|en|clear"}};
inline constexpr EnumEntry kOffOnEntries[] = {{0, "|en|off"}, {1, "|en|on"}};
inline constexpr EnumEntry kWaterSpanEntries[] = {{0, "|en|1000 mm"}, {1, "|en|2000 mm"}, {2, "|en|3000 mm"}};
inline constexpr EnumEntry kElementTypeEntries[] = {
    {0, "|en|Pt100"}, {1, "|en|Cu90"}, {2, "|en|Cu100"}, {3, "|en|PtCu100"}, {4, "|en|JPt100"},
};
// The unit codes of the two unit variables, named for the rules that convert by them.
namespace unit_code {
// These codes double as the values of the unit enumerations below, so a rule that converts by unit
// compares against these names instead of bare numbers.
inline constexpr std::int32_t kCelsius = 32, kFahrenheit = 33, kKelvin = 35;
inline constexpr std::int32_t kFeet = 44, kMetres = 45, kInches = 47, kMillimetres = 49;
}  // namespace unit_code
// Values are the unit codes themselves, so the list has gaps (32, 33, 35), and set_enumerated sets
// the upper bound to 35.
inline constexpr EnumEntry kTemperatureUnitEntries[] = {
    {unit_code::kCelsius, "|en|°C"}, {unit_code::kFahrenheit, "|en|°F"}, {unit_code::kKelvin, "|en|K"}};
// The distance codes are 44, 45, 47 and 49, giving an upper bound of 49.
inline constexpr EnumEntry kDistanceUnitEntries[] = {
    {unit_code::kFeet, "|en|ft"}, {unit_code::kMetres, "|en|m"}, {unit_code::kInches, "|en|in"},
    {unit_code::kMillimetres, "|en|mm"},
};
inline constexpr EnumEntry kKindOfIntervalEntries[] = {{0, "|en|even interval"}, {1, "|en|not even"}};
// This holds one entry at value 17, so any other manufacturer value has no text.
inline constexpr EnumEntry kManufacturerEntries[] = {{17, "Tarvex"}};
// Values 184 to 186 are contiguous, so the upper bound is 186 and nothing is defined below 184.
inline constexpr EnumEntry kDeviceTypeCodeEntries[] = {
    {184, "|en|temperature measurement function only"},
    {185, "|en|WB function only"},
    {186, "|en|temperature + WB function"},
};

// Internal and working variables.
inline constexpr EnumEntry kOnlineEntries[] = {{0, "Offline"}, {1, "Online"}};
// This holds one entry at value 0; kDeviceModelEntries has the same shape.
inline constexpr EnumEntry kDeviceNameEntries[] = {{0, "Quorvane"}};
inline constexpr EnumEntry kDeviceModelEntries[] = {{0, "RKD 640"}};
inline constexpr EnumEntry kUpDownEntries[] = {{0, "disabled"}, {1, "upload active"}, {2, "download active"}};
inline constexpr EnumEntry kUpDownloadModeEntries[] = {
    {0, "No action"}, {1, "Upload active"}, {2, "Download active"},
};
// Entries 1 and 2 carry both an "|en|" and a "|de|" section in one string, while entry 0 has no
// marker.
inline constexpr EnumEntry kAbortEntries[] = {
    {0, "Continue"},
    {1, "|en|Download aborted, device is in write protect mode.|de|Download abgebrochen: Schreibschutz aktiv"},
    {2, "|en|Download aborted, device is in W&M Mode.|de|Download abgebrochen: das Gerät ist in W&M Mode"},
};
// The value is the number of seconds named in its text, for example 30 for "after 30 sec", and 0
// means no refresh.
inline constexpr EnumEntry kDynAvailTimeEntries[] = {
    {0, "No Refresh|de|keine Aktualisierung"},
    {5, "after 5 sec|de|nach 5 Sek."},
    {10, "after 10 sec|de|nach 10 Sek."},
    {20, "after 20 sec|de|nach 20 Sek."},
    {30, "after 30 sec|de|nach 30 Sek."},
    {60, "after 60 sec|de|nach 60 Sek."},
};
// Values are also in seconds, for example 120 for "after 2 min" and 3600 for "after 60 min".
inline constexpr EnumEntry kStaticAvailTimeEntries[] = {
    {0, "No Refresh|de|keine Aktualisierung"},
    {120, "after 2 min|de|nach 2 Min."},
    {300, "after 5 min|de|nach 5 Min."},
    {600, "after 10 min|de|nach 10 Min."},
    {1200, "after 20 min|de|nach 20 Min."},
    {1800, "after 30 min|de|nach 30 Min."},
    {3600, "after 60 min|de|nach 60 Min."},
};
// Value 1 is declared before 0, and that order is kept. set_enumerated still takes 1 as the upper
// bound because it uses the maximum, not the last entry.
inline constexpr EnumEntry kRefreshOnConnectEntries[] = {
    {1, "Refresh Data Set|de|Datensatz Aktualisieren"},
    {0, "No Refresh|de|keine Aktualisierung "},
};
// 252 is listed first and is the largest value, so it sets the upper bound to 252 while the other
// entries are 0 and 1.
inline constexpr EnumEntry kInterfaceVersionEntries[] = {{252, "unknown"}, {0, "PACTware IDL"}, {1, "FDT 1.2"}};

}  // namespace ddc::variables
