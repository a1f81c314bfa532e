/*
 * Returns empty collection, array and relation tables: each function hands back a
 * default-constructed span with no entries.
 */
#include "module/tables.h"

namespace ddc::module {

std::span<const CollectionEntry> collection_table() { return {}; }
std::span<const ArrayEntry> array_table() { return {}; }
std::span<const UnitRelationEntry> unit_relation_table() { return {}; }
std::span<const RefreshRelationEntry> refresh_relation_table() { return {}; }

}  // namespace ddc::module
