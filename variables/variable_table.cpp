// The variable table of the module front: one entry per catalogue row, in catalogue order, whose
// builders interpret that row.
#include "catalogue_base/table_helpers.h"
#include "variables/builder.h"
#include "variables/catalogue.h"
#include "variables/variable_table.h"

namespace ddc::module {

namespace {

constexpr auto kEntries =
    builder_table<VariableEntry, variables::kCatalogue, &variables::build_attributes, &variables::build_validity>();

}  // namespace

Table<VariableEntry> variable_table() { return table_of<kEntries>(); }

}  // namespace ddc::module
