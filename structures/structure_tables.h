// The tables of collections, arrays and relations for the module front, in registration (= dispatch)
// order.
#pragma once

#include <span>

#include "catalogue_base/tables.h"

namespace ddc::module {

std::span<const CollectionEntry> collection_table();
std::span<const ArrayEntry> array_table();
std::span<const UnitRelationEntry> unit_relation_table();
std::span<const RefreshRelationEntry> refresh_relation_table();
std::span<const RelationRegistration> relation_registrations();  // both relation kinds, one list

}  // namespace ddc::module
