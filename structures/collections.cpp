// The collection builder and the front's collection table.
#include "catalogue_base/table_helpers.h"
#include "host/text.h"
#include "structures/collection_rows.h"
#include "structures/structure_tables.h"

namespace ddc::structures {

using namespace ddc::host;

namespace {

// Copies a row into the host collection. Label and help are set only when the row has a title. A
// new member list is then set, and each row member becomes a Member referring to a variable, added
// in row order to the list read back through Members().
void build_collection(const CollectionRow& row, const module::CallContext& host, ItemCollection& coll) {
    HostFactory& f = *host.factory;
    if (row.title) {
        coll.SetLabel(Str(row.title->label));
        coll.SetHelp(Str(row.title->help));
    }
    Ref<MemberList> fresh = f.NewMemberList();
    coll.SetMembers(fresh.get());
    Ref<MemberList> members = coll.Members();
    for (const MemberRow& m : row.members) {
        Ref<Member> member = f.NewMember();
        member->SetName(u16(m.name));
        Ref<ItemRef> ref = module::item_ref(f, m.variable.view(), ItemKind::Variable);
        member->SetRef(ref.get());
        member->SetDescription(Str(m.description));
        member->SetHelp(Str(m.help));
        members->Add(member.get());
    }
}

}  // namespace

}  // namespace ddc::structures

namespace ddc::module {

namespace {

// Binds the kCollections rows to build_collection, and collection_table below hands out the
// resulting table.
constexpr auto kTable = builder_table<CollectionEntry, structures::kCollections, &structures::build_collection>();

}  // namespace

Table<CollectionEntry> collection_table() { return table_of<kTable>(); }

}  // namespace ddc::module
