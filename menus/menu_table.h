// The menu catalogue's table for the module front, in registration (= dispatch) order.
#pragma once

#include <span>

#include "catalogue_base/tables.h"

namespace ddc::module {

Table<MenuEntry> menu_table();

}  // namespace ddc::module
