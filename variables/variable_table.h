// The variable catalogue's table for the module front, in registration (= dispatch) order.
#pragma once

#include <span>

#include "catalogue_base/tables.h"

namespace ddc::module {

Table<VariableEntry> variable_table();

}  // namespace ddc::module
