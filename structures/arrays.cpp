// The array builder and the front's array table.
#include "catalogue_base/table_helpers.h"
#include "host/text.h"
#include "structures/array_rows.h"
#include "structures/structure_tables.h"

namespace ddc::structures {

using namespace ddc::host;

namespace {

// Every computation gives the array a new element list, replacing any earlier one.
void build_array(const ArrayRow& row, const module::CallContext& host, ItemArray& array) {
    HostFactory& f = *host.factory;
    Ref<ArrayElementList> fresh = f.NewArrayElementList();
    array.SetElements(fresh.get());
    Ref<ArrayElementList> elements = array.Elements();
    for (const ElementRow& e : row.elements) {
        Ref<ArrayElement> element = f.NewArrayElement();
        element->SetIndex(e.index);
        Ref<ItemRef> ref = module::item_ref(f, e.target.view(), row.target_kind);
        element->SetRef(ref.get());
        element->SetDescription(Str(e.description));
        element->SetHelp(Str());
        elements->Add(element.get(), 0, 0);
    }
}

}  // namespace

}  // namespace ddc::structures

namespace ddc::module {

namespace {

constexpr auto kTable = builder_table<ArrayEntry, structures::kArrays, &structures::build_array>();

}  // namespace

Table<ArrayEntry> array_table() { return table_of<kTable>(); }

}  // namespace ddc::module
