#include "module/tables.h"

namespace ddc::module {

std::span<const MenuEntry> menu_table() { return {}; }

}  // namespace ddc::module
