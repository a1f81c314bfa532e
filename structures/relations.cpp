// The unit and refresh relation builders and the front's relation tables.
#include "catalogue_base/table_helpers.h"
#include "structures/relation_rows.h"
#include "structures/structure_tables.h"

namespace ddc::structures {

using namespace ddc::host;

namespace {

void add_all(HostFactory& f, RelationRefList& list, std::span<const ItemName> names) {
    for (const ItemName& n : names) list.Add(module::item_ref(f, n.view(), ItemKind::Variable).get());
}

// Every computation gives the relation new lists, replacing any earlier ones, so that a builder
// run twice leaves the same lists as a single run.
void build_unit_relation(const UnitRelationRow& row, const module::CallContext& host, UnitRelation& rel) {
    HostFactory& f = *host.factory;
    rel.SetUnitVariable(module::item_ref(f, row.unit_variable, ItemKind::Variable).get());
    rel.SetVariables(f.NewRelationRefList().get());
    Ref<RelationRefList> vars = rel.Variables();
    add_all(f, *vars, row.variables);
}

void build_refresh_relation(const RefreshRelationRow& row, const module::CallContext& host, RefreshRelation& rel) {
    HostFactory& f = *host.factory;
    rel.SetUpdateList(f.NewRelationRefList().get());
    Ref<RelationRefList> update = rel.UpdateList();
    add_all(f, *update, row.update);
    rel.SetWatchList(f.NewRelationRefList().get());
    Ref<RelationRefList> watch = rel.WatchList();
    add_all(f, *watch, row.watch);
}

}  // namespace

}  // namespace ddc::structures

namespace ddc::module {

namespace {

constexpr auto kUnitTable =
    builder_table<UnitRelationEntry, structures::kUnitRelations, &structures::build_unit_relation>();
constexpr auto kRefreshTable =
    builder_table<RefreshRelationEntry, structures::kRefreshRelations, &structures::build_refresh_relation>();

}  // namespace

std::span<const RelationRegistration> relation_registrations() { return structures::kRelations; }
Table<UnitRelationEntry> unit_relation_table() { return table_of<kUnitTable>(); }
Table<RefreshRelationEntry> refresh_relation_table() { return table_of<kRefreshTable>(); }

}  // namespace ddc::module
