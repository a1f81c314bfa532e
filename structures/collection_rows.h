// Collections: named records of variable references. The catalogue is data; one builder
// (collections.cpp) fills any collection from its row.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "catalogue_base/fixed_text.h"
#include "catalogue_base/table_helpers.h"
#include "structures/dynamic_variable_texts.h"

namespace ddc::structures {

using module::ItemName;
using module::numbered;

// One member of a collection. name is a plain view because member names are fixed literals.
// variable is an ItemName so it can be composed with numbered. description and help default to
// empty, and the builder passes them on unchanged.
struct MemberRow {
    std::string_view name;
    ItemName variable;
    std::u16string_view description = u"";
    std::u16string_view help = u"";
};

// Only the four dynamic-variable records carry a label and a help of their own.
struct Title {
    std::u16string_view label;
    std::u16string_view help;
};

// title is null for every row except pv, sv, tv and qv, and the builder sets label and help only
// when it is non-null. members spans one of the namespace-scope member tables below.
struct CollectionRow {
    ItemName name;
    const Title* title = nullptr;
    std::span<const MemberRow> members;
};

// ---------------------------------------------------------------- pv, sv, tv, qv
// In this device every member of the four records refers to Dummy.
using namespace dynvar;
// One table serves all four dynamic records through kCollections. DIGITAL_VALUE is the only member
// with a help but an empty description.
inline constexpr std::array<MemberRow, 15> kDynamicMembers{{
    {.name = "DIGITAL_UNITS", .variable = "Dummy", .description = kDigitalUnitsDesc, .help = kUnitHelp},
    {.name = "DIGITAL_VALUE", .variable = "Dummy", .description = u"", .help = kDigitalValueHelp},
    {.name = "SENSOR_UNITS", .variable = "Dummy", .description = kSensorUnitsDesc, .help = kUnitHelp},
    {.name = "UPPER_SENSOR_LIMIT", .variable = "Dummy", .description = kUpperSensorLimitDesc,
     .help = kUpperSensorLimitHelp},
    {.name = "LOWER_SENSOR_LIMIT", .variable = "Dummy", .description = kLowerSensorLimitDesc,
     .help = kLowerSensorLimitHelp},
    {.name = "MINIMUM_SPAN", .variable = "Dummy", .description = kMinimumSpanDesc, .help = kMinimumSpanHelp},
    {.name = "DAMPING_VALUE", .variable = "Dummy", .description = kDampingValueDesc, .help = kDampingValueHelp},
    {.name = "ANALOG_VALUE", .variable = "Dummy", .description = kAnalogValueDesc, .help = kAnalogValueHelp},
    {.name = "ALARM_CODE", .variable = "Dummy", .description = kAlarmCodeDesc, .help = kAlarmCodeHelp},
    {.name = "PERCENT_RANGE", .variable = "Dummy", .description = kPercentRangeDesc, .help = kPercentRangeHelp},
    {.name = "TRANSFER_FUNCTION", .variable = "Dummy", .description = kTransferFunctionDesc,
     .help = kTransferFunctionHelp},
    {.name = "RANGE_UNITS", .variable = "Dummy", .description = kRangeUnitsDesc, .help = kRangeUnitsHelp},
    {.name = "UPPER_RANGE_VALUE", .variable = "Dummy", .description = kUpperRangeValueDesc,
     .help = kUpperRangeValueHelp},
    {.name = "LOWER_RANGE_VALUE", .variable = "Dummy", .description = kLowerRangeValueDesc,
     .help = kLowerRangeValueHelp},
    {.name = "SENSOR_SERIAL_NUMBER", .variable = "Dummy", .description = kSensorSerialNumberDesc,
     .help = kSensorSerialNumberHelp},
}};

// Each title pairs a record's label with its help. kCollections stores these by address, so they
// stay at namespace scope.
inline constexpr Title kPvTitle{.label = kPvLabel, .help = kPvHelp};
inline constexpr Title kSvTitle{.label = kSvLabel, .help = kSvHelp};
inline constexpr Title kTvTitle{.label = kTvLabel, .help = kTvHelp};
inline constexpr Title kQvTitle{.label = kQvLabel, .help = kQvHelp};

// ---------------------------------------------------------------- ELEMENT_1 ... ELEMENT_16
inline constexpr int kElements = 16;

// Builds the six members of element n. parTemperature and parPosition are numbered without an
// underscore, as the device table's runs name them. The other four keep the trailing underscore of
// kPerElementParams. Only TEMPERATURE and POSITION carry descriptions.
constexpr std::array<MemberRow, 6> element_members(int n) {
    return {{
        {.name = "TEMPERATURE", .variable = numbered("parTemperature", n), .description = u"|en|temperature"},
        {.name = "POSITION", .variable = numbered("parPosition", n), .description = u"|en|position"},
        {.name = "VOLUME", .variable = numbered("ElementVolume_", n)},
        {.name = "ZEROADJUST", .variable = numbered("parZeroAdjust_", n)},
        {.name = "RESISTANCE", .variable = numbered("parResistance_", n)},
        {.name = "RESISTANCEADJUST", .variable = numbered("ResistanceAdjust_", n)},
    }};
}

// Element n's members sit at [n − 1], and the spans in kCollections point into this array.
inline constexpr auto kElementMembers = [] {
    std::array<std::array<MemberRow, 6>, kElements> all{};
    for (int n = 1; n <= kElements; ++n) all[n - 1] = element_members(n);
    return all;
}();

// ---------------------------------------------------------------- REFERENCE_20, DTMData
inline constexpr std::array<MemberRow, 6> kReferenceMembers{{
    {.name = "TEMPERATURE", .variable = "parTemperatureRef100Ohm"},
    {.name = "POSITION", .variable = "parPositionRef100Ohm"},
    {.name = "VOLUME", .variable = "Invalid_Selection"},
    {.name = "ZEROADJUST", .variable = "parZeroAdjust_20"},
    {.name = "RESISTANCE", .variable = "parResistance_20"},
    {.name = "RESISTANCEADJUST", .variable = "ResistanceAdjust_20"},
}};

// Maps the two member names to the variables tag and polling_address.
inline constexpr std::array<MemberRow, 2> kDtmDataMembers{{
    {.name = "TAG", .variable = "tag"},
    {.name = "ADDRESSNr", .variable = "polling_address"},
}};

// ---------------------------------------------------------------- the catalogue, registration order
inline constexpr std::size_t kCollectionCount = 22;

// 22 slots: the four dynamic records, sixteen elements, the reference and DTMData.
inline constexpr auto kCollections = [] {
    std::array<CollectionRow, kCollectionCount> rows{{
        {.name = "pv", .title = &kPvTitle, .members = kDynamicMembers},
        {.name = "sv", .title = &kSvTitle, .members = kDynamicMembers},
        {.name = "tv", .title = &kTvTitle, .members = kDynamicMembers},
        {.name = "qv", .title = &kQvTitle, .members = kDynamicMembers},
    }};
    // n = 1 goes to rows[4] and n = 16 to rows[19]. Element rows get no title.
    for (int n = 1; n <= kElements; ++n)
        rows[3 + n] = {.name = numbered("ELEMENT_", n), .members = kElementMembers[n - 1]};
    // Filled by hand after the loop. REFERENCE_20 mirrors the element layout, but its VOLUME
    // member points at Invalid_Selection because kReferenceParams has no volume row.
    rows[20] = {.name = "REFERENCE_20", .members = kReferenceMembers};
    rows[21] = {.name = "DTMData", .members = kDtmDataMembers};
    return rows;
}();

// Any slot the literal list, the loop or the two assignments miss stays default-constructed with
// an empty name. This check turns such a gap into a compile error.
constexpr bool names_present() {
    for (const CollectionRow& c : kCollections)
        if (c.name.empty()) return false;
    return true;
}
static_assert(names_present() && module::names_unique(kCollections));
// ELEMENT_7 sits at 3 + 7 = 10, and its first member resolves to parTemperature7.
static_assert(kCollections[10].name.view() == "ELEMENT_7" && kCollections[10].members[0].variable.view() == "parTemperature7");

}  // namespace ddc::structures
