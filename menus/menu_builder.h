// The one menu builder: fills a registered Menu from its row.
#pragma once

#include "catalogue_base/tables.h"
#include "menus/menu_model.h"

namespace ddc::menus {

void build_menu(const MenuRow& row, const module::CallContext& host, host::Menu& menu);

}  // namespace ddc::menus
