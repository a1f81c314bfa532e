// Relations: registration order and the two per-kind dispatch tables.
#include <array>

#include "module/tables.h"

namespace ddc::module {

namespace {
constexpr std::array<RelationRegistration, 3> kRelations{{
    {"parTemperatureUnit_UNIT", ItemKind::UnitRelation},
    {"parDistanceUnit_UNIT", ItemKind::UnitRelation},
    {"parBottomPoint_REFRESH", ItemKind::RefreshRelation},
}};
}  // namespace

std::span<const RelationRegistration> relation_registrations() { return kRelations; }

}  // namespace ddc::module
