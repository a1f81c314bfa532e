// Relations: registration order and the two per-kind dispatch tables. Unit and refresh relations
// are looked up in separate tables, so a refresh relation's name never reaches the unit builder.
#include <array>
#include <span>
#include <utility>

#include "host/text.h"
#include "module/fixed_text.h"
#include "module/tables.h"

namespace ddc::module {

namespace {
constexpr std::array<RelationRegistration, 3> kRelations{{
    {"parTemperatureUnit_UNIT", ItemKind::UnitRelation},
    {"parDistanceUnit_UNIT", ItemKind::UnitRelation},
    {"parBottomPoint_REFRESH", ItemKind::RefreshRelation},
}};

// A variable, or with `last` > 0 the family variable<first> ... variable<last>.
struct VarRun {
    std::string_view variable;
    int first = 0;
    int last = 0;
};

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

constexpr VarRun kTemperatureVariables[] = {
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

constexpr VarRun kDistanceVariables[] = {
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

constexpr VarRun kBottomPointUpdates[] = {
    {.variable = "parPosition", .first = 1, .last = 16},
    {.variable = "parTemperature", .first = 1, .last = 16},
};
constexpr VarRun kBottomPointWatch[] = {{.variable = "parBottomPoint"}};

constexpr auto kTemperatureList = expand<43>(kTemperatureVariables);
constexpr auto kDistanceList = expand<27>(kDistanceVariables);
constexpr auto kUpdateList = expand<32>(kBottomPointUpdates);
constexpr auto kWatchList = expand<1>(kBottomPointWatch);

struct UnitRelationRow {
    std::string_view name;
    std::string_view unit_variable;
    std::span<const ItemName> variables;
};
struct RefreshRelationRow {
    std::string_view name;
    std::span<const ItemName> update;
    std::span<const ItemName> watch;
};

constexpr std::array<UnitRelationRow, 2> kUnitRelations{{
    {.name = "parTemperatureUnit_UNIT", .unit_variable = "parTemperatureUnit", .variables = kTemperatureList},
    {.name = "parDistanceUnit_UNIT", .unit_variable = "parDistanceUnit", .variables = kDistanceList},
}};
constexpr std::array<RefreshRelationRow, 1> kRefreshRelations{{
    {.name = "parBottomPoint_REFRESH", .update = kUpdateList, .watch = kWatchList},
}};

static_assert(kUnitRelations[0].name == kRelations[0].name && kUnitRelations[1].name == kRelations[1].name &&
              kRefreshRelations[0].name == kRelations[2].name);

Ref<ItemRef> variable_ref(HostFactory& f, std::string_view name) {
    Ref<ItemRef> ref = f.NewItemRef();
    ref->Init(u16(name), static_cast<std::int32_t>(ItemKind::Variable));
    return ref;
}

void add_all(HostFactory& f, RelationRefList& list, std::span<const ItemName> names) {
    for (const ItemName& n : names) list.Add(variable_ref(f, n.view()).get());
}

// Every computation gives the relation new lists, replacing any earlier ones, so that a builder
// run twice leaves the same lists as a single run.
void build_unit_relation(const Host& host, UnitRelation& rel, const UnitRelationRow& row) {
    HostFactory& f = *host.factory;
    rel.SetUnitVariable(variable_ref(f, row.unit_variable).get());
    rel.SetVariables(f.NewRelationRefList().get());
    Ref<RelationRefList> vars = rel.Variables();
    add_all(f, *vars, row.variables);
}

void build_refresh_relation(const Host& host, RefreshRelation& rel, const RefreshRelationRow& row) {
    HostFactory& f = *host.factory;
    rel.SetUpdateList(f.NewRelationRefList().get());
    Ref<RelationRefList> update = rel.UpdateList();
    add_all(f, *update, row.update);
    rel.SetWatchList(f.NewRelationRefList().get());
    Ref<RelationRefList> watch = rel.WatchList();
    add_all(f, *watch, row.watch);
}

template <std::size_t I>
void build_unit(const Host& host, UnitRelation& rel) {
    build_unit_relation(host, rel, kUnitRelations[I]);
}
template <std::size_t I>
void build_refresh(const Host& host, RefreshRelation& rel) {
    build_refresh_relation(host, rel, kRefreshRelations[I]);
}

template <std::size_t... I>
constexpr std::array<UnitRelationEntry, sizeof...(I)> make_unit_table(std::index_sequence<I...>) {
    return {{{kUnitRelations[I].name, &build_unit<I>}...}};
}
template <std::size_t... I>
constexpr std::array<RefreshRelationEntry, sizeof...(I)> make_refresh_table(std::index_sequence<I...>) {
    return {{{kRefreshRelations[I].name, &build_refresh<I>}...}};
}

constexpr auto kUnitTable = make_unit_table(std::make_index_sequence<kUnitRelations.size()>{});
constexpr auto kRefreshTable = make_refresh_table(std::make_index_sequence<kRefreshRelations.size()>{});

}  // namespace

std::span<const RelationRegistration> relation_registrations() { return kRelations; }
std::span<const UnitRelationEntry> unit_relation_table() { return kUnitTable; }
std::span<const RefreshRelationEntry> refresh_relation_table() { return kRefreshTable; }

}  // namespace ddc::module
