// The variable table of the module front: one entry per catalogue row, in catalogue order, whose
// builders interpret that row.
#include <utility>

#include "module/tables.h"
#include "variables/builder.h"
#include "variables/catalogue.h"

namespace ddc::module {

namespace {

template <std::size_t I>
void attributes_of(const Host& host, Variable& var) {
    variables::build_attributes(host, var, variables::kCatalogue[I]);
}

template <std::size_t I>
void validity_of(const Host& host, Variable& var) {
    variables::build_validity(host, var, variables::kCatalogue[I]);
}

template <std::size_t... I>
constexpr std::array<VariableEntry, sizeof...(I)> make_entries(std::index_sequence<I...>) {
    return {VariableEntry{variables::kCatalogue[I].name, &attributes_of<I>, &validity_of<I>}...};
}

constexpr auto kEntries = make_entries(std::make_index_sequence<variables::kVariableCount>{});

}  // namespace

std::span<const VariableEntry> variable_table() { return kEntries; }

}  // namespace ddc::module
