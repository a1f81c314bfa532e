// The command catalogue's table for the module front, in registration (= dispatch) order.
#pragma once

#include <span>

#include "catalogue_base/tables.h"

namespace ddc::module {

Table<CommandEntry> command_table();

}  // namespace ddc::module
