// The one menu builder: fills a registered Menu from its row.
#pragma once

#include "menus/menu_model.h"
#include "module/tables.h"

namespace ddc::menus {

void build_menu(const MenuRow& row, const module::Host& host, host::Menu& menu);

}  // namespace ddc::menus
