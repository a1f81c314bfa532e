// The tables of collections, arrays and relations for the module front, in registration (= dispatch)
// order.
#pragma once

#include <span>

#include "catalogue_base/tables.h"

namespace ddc::module {

Table<CollectionEntry> collection_table();
Table<ArrayEntry> array_table();
Table<UnitRelationEntry> unit_relation_table();
Table<RefreshRelationEntry> refresh_relation_table();
std::span<const RelationRegistration> relation_registrations();  // both relation kinds, one list

}  // namespace ddc::module
