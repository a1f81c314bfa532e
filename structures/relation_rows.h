// Relations: registration order and the rows of the unit and refresh relations. Unit and refresh
// relations are looked up in separate tables, so a refresh relation's name never reaches the unit
// builder.
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string_view>

#include "catalogue_base/fixed_text.h"
#include "catalogue_base/table_helpers.h"

namespace ddc::structures {

using host::ItemKind;
using module::ItemName;
using module::numbered;

// Both relation kinds in one list. The static_assert at the end requires entries 0 and 1 to match
// kUnitRelations by position and entry 2 to match kRefreshRelations, so a reorder here needs the
// same reorder there.
inline constexpr std::array<module::RelationRegistration, 3> kRelations{{
    {"parTemperatureUnit_UNIT", ItemKind::UnitRelation},
    {"parDistanceUnit_UNIT", ItemKind::UnitRelation},
    {"parBottomPoint_REFRESH", ItemKind::RefreshRelation},
}};

// A variable, or with `last` > 0 the family variable<first> ... variable<last>.
struct VarRun {
    std::string_view variable;
    int first = 0;
    // With last == 0 the run is one name and first is ignored; otherwise it covers first..last
    // inclusive, so first = 1, last = 16 gives 16 names.
    int last = 0;
};

// Flattens the runs into exactly N names. Too many names make at() throw, and too few reach the
// length_error below. Every use here initializes a constexpr variable, so either mistake becomes a
// compile error rather than a runtime one.
template <std::size_t N>
constexpr std::array<ItemName, N> expand(std::span<const VarRun> runs) {
    std::array<ItemName, N> out{};
    std::size_t i = 0;
    for (const VarRun& r : runs) {
        if (r.last == 0) {
            out.at(i++) = ItemName(r.variable);
            continue;
        }
        for (int n = r.first; n <= r.last; ++n) out.at(i++) = numbered(r.variable, n);
    }
    if (i != N) throw std::length_error("relation list length");
    return out;
}

inline constexpr VarRun kTemperatureVariables[] = {
    {.variable = "parLiquidAverageTemperature"},
    {.variable = "parGasAverageTemperature"},
    {.variable = "parTemperatureRef0"},
    {.variable = "parTemperature", .first = 1, .last = 16},
    {.variable = "parTemperatureRef17"},
    {.variable = "parPVLowerSensorLimit"},
    {.variable = "parPVUpperSensorLimit"},
    {.variable = "parZeroAdjust"},
    {.variable = "parTemperatureX"},
    {.variable = "parTemperatureRef100Ohm"},
    {.variable = "parShortErrorValue"},
    {.variable = "parOpenErrorValue"},
    {.variable = "parZeroAdjust_", .first = 1, .last = 16},
};

inline constexpr VarRun kDistanceVariables[] = {
    {.variable = "parMeasuredDistance"},
    {.variable = "parPosition", .first = 1, .last = 16},
    {.variable = "parHystereseWidth"},
    {.variable = "parGasOffset"},
    {.variable = "parLiquidOffset"},
    {.variable = "WaterLevel"},
    {.variable = "parPositionX"},
    {.variable = "parBottomPoint"},
    {.variable = "parElementInterval"},
    {.variable = "OffsetWater"},
    {.variable = "parProbeLength"},
    {.variable = "ElementPosition"},
};

inline constexpr VarRun kBottomPointUpdates[] = {
    {.variable = "parPosition", .first = 1, .last = 16},
    {.variable = "parTemperature", .first = 1, .last = 16},
};
inline constexpr VarRun kBottomPointWatch[] = {{.variable = "parBottomPoint"}};

// 11 single names plus two runs of 1..16 give 43; adding or removing a variable means changing
// this count.
inline constexpr auto kTemperatureList = expand<43>(kTemperatureVariables);
// 11 single names plus one run of 16 give 27.
inline constexpr auto kDistanceList = expand<27>(kDistanceVariables);
// Two runs of 16 give 32.
inline constexpr auto kUpdateList = expand<32>(kBottomPointUpdates);
inline constexpr auto kWatchList = expand<1>(kBottomPointWatch);

struct UnitRelationRow {
    std::string_view name;
    std::string_view unit_variable;
    // Views into the constexpr lists above, which live for the whole program.
    std::span<const ItemName> variables;
};
struct RefreshRelationRow {
    std::string_view name;
    std::span<const ItemName> update;
    // The builder turns each name into a variable reference and adds it to the relation's update
    // or watch list.
    std::span<const ItemName> watch;
};

inline constexpr std::array<UnitRelationRow, 2> kUnitRelations{{
    {.name = "parTemperatureUnit_UNIT", .unit_variable = "parTemperatureUnit", .variables = kTemperatureList},
    {.name = "parDistanceUnit_UNIT", .unit_variable = "parDistanceUnit", .variables = kDistanceList},
}};
inline constexpr std::array<RefreshRelationRow, 1> kRefreshRelations{{
    {.name = "parBottomPoint_REFRESH", .update = kUpdateList, .watch = kWatchList},
}};

// Keeps the registration names and the builder rows in step; a mismatch fails the build.
static_assert(kUnitRelations[0].name == kRelations[0].name && kUnitRelations[1].name == kRelations[1].name &&
              kRefreshRelations[0].name == kRelations[2].name);

}  // namespace ddc::structures
