// Reference arrays: the two record arrays and the parameter tables that map BCD parameter codes to
// variables. Rows are data; element families and BCD indices come from constexpr code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "catalogue_base/fixed_text.h"
#include "catalogue_base/table_helpers.h"
#include "host/items.h"
#include "structures/dynamic_variable_texts.h"

namespace ddc::structures {

using host::ItemKind;
using module::bcd_index;
using module::ItemName;
using module::numbered;

// One element of a record array: the index that selects it, the item it refers to, and a label. A
// row nobody writes keeps index -1. The description defaults to empty, and only kDynamicVariables
// supplies one.
struct ElementRow {
    int index = -1;
    ItemName target;
    std::u16string_view description = u"";
};

// One array of the catalogue. target_kind tells the builder what kind of item every element's
// target names: collections for TEMPERATURE_ELEMENTS and dynamic_variables, variables for the
// parameter tables. elements is a span over one of the namespace-scope constexpr tables in this
// header, so the data it views lives as long as kArrays.
struct ArrayRow {
    ItemName name;
    ItemKind target_kind;
    std::span<const ElementRow> elements;
};

// ---------------------------------------------------------------- TEMPERATURE_ELEMENTS
// Index i is ELEMENT_(i+1); the reference element sits at 19, indices 16 to 18 do not exist.
inline constexpr auto kTemperatureElements = [] {
    // The 16 numbered elements plus the reference make 17 rows. For i = 0 the row is index 0 with
    // ELEMENT_1, and for i = 15 it is index 15 with ELEMENT_16. These targets match the ELEMENT_n
    // and REFERENCE_20 names registered in kCollections.
    std::array<ElementRow, 17> rows{};
    for (int i = 0; i < 16; ++i) rows[i] = {.index = i, .target = numbered("ELEMENT_", i + 1)};
    // Written after the loop into slot 16, the last of the 17, while carrying index 19.
    rows[16] = {.index = 19, .target = "REFERENCE_20"};
    return rows;
}();

// ---------------------------------------------------------------- dynamic_variables
inline constexpr std::array<ElementRow, 4> kDynamicVariables{{
    {.index = 1, .target = "pv", .description = dynvar::kPvLabel},
    {.index = 2, .target = "sv", .description = dynvar::kSvLabel},
    {.index = 3, .target = "tv", .description = dynvar::kTvLabel},
    {.index = 4, .target = "qv", .description = dynvar::kQvLabel},
}};

// ---------------------------------------------------------------- parameter tables
// One row per parameter code; `run` > 1 stands for the family variable1 ... variableN on consecutive
// codes (one per temperature element).
struct ParamRow {
    // The decimal parameter code. expand turns it into the BCD index through bcd_index: code 71
    // becomes 113 (0x71), as the static_asserts below check.
    int code;
    std::string_view variable;
    // A run of N covers codes code … code+N-1 and names variable1 … variableN. parTemperature at
    // code 10 with run 16 yields parTemperature1 at code 10 through parTemperature16 at code 25,
    // which is why the next row starts at 26.
    int run = 1;
};

// Rows are in ascending code order with gaps. The 61 rows, two of them runs of 16, expand to 61 −
// 2 + 32 = 91 elements, the count asserted for kDeviceTable.
inline constexpr ParamRow kDeviceParams[] = {
    {.code = 0, .variable = "parLiquidAverageTemperature"},
    {.code = 1, .variable = "parGasAverageTemperature"},
    {.code = 2, .variable = "parMeasuredDistance"},
    {.code = 7, .variable = "parTemperatureRef0"},
    {.code = 9, .variable = "parTemperatureRef17"},
    {.code = 10, .variable = "parTemperature", .run = 16},
    {.code = 26, .variable = "SelectAverageMethod"},
    {.code = 27, .variable = "MultiSpotType"},
    {.code = 28, .variable = "parPVLowerSensorLimit"},
    {.code = 29, .variable = "parPVUpperSensorLimit"},
    {.code = 30, .variable = "parPosition", .run = 16},
    {.code = 46, .variable = "parHystereseWidth"},
    {.code = 47, .variable = "ClearMemory_DEVICE"},
    {.code = 48, .variable = "parGasOffset"},
    {.code = 49, .variable = "parLiquidOffset"},
    {.code = 50, .variable = "WaterLevel"},
    {.code = 51, .variable = "Capacitance"},
    {.code = 52, .variable = "Frequency"},
    {.code = 53, .variable = "ElementPoint"},
    {.code = 54, .variable = "ElementPosition"},
    {.code = 55, .variable = "ElementVolume"},
    {.code = 57, .variable = "SelectWaterSpan"},
    {.code = 58, .variable = "OffsetWater"},
    {.code = 59, .variable = "WaterSpan"},
    {.code = 60, .variable = "EmptyFrequency"},
    {.code = 61, .variable = "FullFrequency"},
    {.code = 62, .variable = "parProbeLength"},
    {.code = 63, .variable = "WaterFactor"},
    {.code = 67, .variable = "CommonVolt"},
    {.code = 68, .variable = "parOutputCurrent"},
    {.code = 69, .variable = "ReferenceVolt"},
    {.code = 70, .variable = "parCalibrationSelect_DEVICE"},
    {.code = 71, .variable = "parZeroAdjust"},
    {.code = 72, .variable = "parAdjustSpan"},
    {.code = 73, .variable = "parTemperatureX"},
    {.code = 74, .variable = "parPositionX"},
    {.code = 75, .variable = "parResistanceX"},
    {.code = 76, .variable = "ResistanceAdjust"},
    {.code = 77, .variable = "parElementType"},
    {.code = 78, .variable = "parAverageNumber"},
    {.code = 79, .variable = "parProtectCode_DEVICE"},
    {.code = 80, .variable = "parActualError"},
    {.code = 81, .variable = "parTemperatureUnit"},
    {.code = 82, .variable = "parElementNumber"},
    {.code = 83, .variable = "parPreambles"},
    {.code = 84, .variable = "parDistanceUnit"},
    {.code = 85, .variable = "parKindOfInterval"},
    {.code = 86, .variable = "parBottomPoint"},
    {.code = 87, .variable = "parElementInterval"},
    {.code = 88, .variable = "parShortErrorValue"},
    {.code = 89, .variable = "parOpenErrorValue"},
    {.code = 90, .variable = "parDeviceIDNumber"},
    {.code = 91, .variable = "parLastError"},
    {.code = 92, .variable = "parErrorDisplaySelect"},
    {.code = 93, .variable = "parCustodyMode"},
    {.code = 94, .variable = "parPollingAddress"},
    {.code = 95, .variable = "parManufactureID"},
    {.code = 96, .variable = "parSoftwareRevision"},
    {.code = 97, .variable = "parHardwareRevision"},
    {.code = 98, .variable = "BelowBottom"},
    {.code = 99, .variable = "parDeviceTypeCode"},
};

// The reference element's table, in its own (not ascending) order.
inline constexpr ParamRow kReferenceParams[] = {
    {.code = 74, .variable = "parPositionRef100Ohm"},
    {.code = 73, .variable = "parTemperatureRef100Ohm"},
    {.code = 71, .variable = "parZeroAdjust_20"},
    {.code = 75, .variable = "parResistance_20"},
    {.code = 76, .variable = "ResistanceAdjust_20"},
};

// Per-element tables: the variable name is completed with the element number k.
inline constexpr ParamRow kPerElementParams[] = {
    {.code = 55, .variable = "ElementVolume_"},
    {.code = 71, .variable = "parZeroAdjust_"},
    {.code = 75, .variable = "parResistance_"},
    {.code = 76, .variable = "ResistanceAdjust_"},
};

// Counts the elements expand will produce by summing the runs, so it can supply the template
// argument N. For kReferenceParams every run is 1, giving 5.
constexpr std::size_t element_count(std::span<const ParamRow> rows) {
    std::size_t n = 0;
    for (const ParamRow& r : rows) n += static_cast<std::size_t>(r.run);
    return n;
}

// Expands rows into elements with BCD indices; `suffix` > 0 completes every name with that number.
template <std::size_t N>
constexpr std::array<ElementRow, N> expand(std::span<const ParamRow> rows, int suffix = 0) {
    // out starts value-initialised, so every ElementRow holds index -1 until it is written.
    std::array<ElementRow, N> out{};
    std::size_t i = 0;
    for (const ParamRow& r : rows) {
        for (int k = 0; k < r.run; ++k) {
            // Only rows with a run get a number from their position in the run. Single rows keep
            // their name unchanged before any suffix.
            ItemName name = r.run > 1 ? numbered(r.variable, k + 1) : ItemName(r.variable);
            // With suffix 7, the per-element row parZeroAdjust_ becomes parZeroAdjust_7.
            if (suffix > 0) name.append_number(suffix);
            // at() rejects an i at or beyond N, so surplus rows fail constant evaluation.
            out.at(i++) = {.index = bcd_index(r.code + k), .target = name};
        }
    }
    // Too few rows are caught here. Either throw makes the constexpr initialisers below fail to
    // compile, so N and the rows cannot drift apart.
    if (i != N) throw std::length_error("element count");
    return out;
}

inline constexpr auto kDeviceTable = expand<element_count(kDeviceParams)>(kDeviceParams);
inline constexpr auto kReferenceTable = expand<element_count(kReferenceParams)>(kReferenceParams);
// Builds one table per temperature element, with k = 1 … 16 stored at k − 1. Each is the four
// per-element rows suffixed with k, so all sixteen share the same indices and differ only in
// names.
inline constexpr auto kElementTables = [] {
    std::array<std::array<ElementRow, element_count(kPerElementParams)>, 16> all{};
    for (int k = 1; k <= 16; ++k) all[k - 1] = expand<element_count(kPerElementParams)>(kPerElementParams, k);
    return all;
}();

static_assert(kDeviceTable.size() == 91);
// Code 71 is the third reference row (index 2), giving index 113 = 0x71.
static_assert(kReferenceTable[2].index == 113 && kReferenceTable[2].target.view() == "parZeroAdjust_20");
// Element 7 sits at [6]. Its second row, code 71, carries the same index 113 as the reference
// table's zero adjust.
static_assert(kElementTables[6][1].index == 113 && kElementTables[6][1].target.view() == "parZeroAdjust_7");

// Compares every pair of rows. The cost is quadratic, but the function runs at compile time on
// tables of at most 91 rows.
constexpr bool indices_unique(std::span<const ElementRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].index == rows[j].index) return false;
    return true;
}
// Checking only the first element table suffices because every element table is expanded from the
// same codes.
static_assert(indices_unique(kDeviceTable) && indices_unique(kReferenceTable) && indices_unique(kElementTables[0]));

// The index value (varIdx) that selects `variable` in the device-wide table arrVarParams; a name
// the table lacks does not compile.
consteval std::int32_t device_param_index(std::string_view variable) {
    // A linear search over the 91 expanded rows that returns the index of the first row whose name
    // matches.
    for (const ElementRow& e : kDeviceTable)
        if (e.target.view() == variable) return e.index;
    throw std::invalid_argument("not in arrVarParams");
}
// parCustodyMode has code 93, so its index is 0x93 = 147.
static_assert(device_param_index("parCustodyMode") == 0x93);

// ---------------------------------------------------------------- the catalogue, registration order
inline constexpr std::size_t kArrayCount = 20;

// Row order is registration order. The first four slots are written literally, and the remaining
// sixteen are left for the loop.
inline constexpr auto kArrays = [] {
    std::array<ArrayRow, kArrayCount> rows{{
        {.name = "TEMPERATURE_ELEMENTS", .target_kind = ItemKind::Collection, .elements = kTemperatureElements},
        {.name = "dynamic_variables", .target_kind = ItemKind::Collection, .elements = kDynamicVariables},
        {.name = "arrVarParams", .target_kind = ItemKind::Variable, .elements = kDeviceTable},
        {.name = "arrVarParams20", .target_kind = ItemKind::Variable, .elements = kReferenceTable},
    }};
    // k = 1 goes to rows[4] as arrVarParams1 with kElementTables[0]. k = 16 lands at rows[19], the
    // last of kArrayCount = 20 slots.
    for (int k = 1; k <= 16; ++k)
        rows[3 + k] = {.name = numbered("arrVarParams", k), .target_kind = ItemKind::Variable,
                       .elements = kElementTables[k - 1]};
    return rows;
}();

// Confirms the loop reaches the final slot with the last numbered name.
static_assert(kArrays[19].name.view() == "arrVarParams16");
static_assert(module::names_unique(kArrays));

}  // namespace ddc::structures
