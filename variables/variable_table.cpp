#include "module/tables.h"

namespace ddc::module {

std::span<const VariableEntry> variable_table() { return {}; }

}  // namespace ddc::module
