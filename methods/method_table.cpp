#include "module/tables.h"

namespace ddc::module {

std::span<const MethodEntry> method_table() { return {}; }

}  // namespace ddc::module
