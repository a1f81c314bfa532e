#include "module/tables.h"

namespace ddc::module {

std::span<const CommandEntry> command_table() { return {}; }

}  // namespace ddc::module
