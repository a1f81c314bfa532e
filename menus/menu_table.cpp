// The menu table of the module front: one entry per catalogue row.
#include "catalogue_base/table_helpers.h"
#include "menus/menu_builder.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_table.h"

namespace ddc::module {

namespace {

constexpr auto kTable = builder_table<MenuEntry, menus::kMenus, &menus::build_menu>();

}  // namespace

Table<MenuEntry> menu_table() { return table_of<kTable>(); }

}  // namespace ddc::module
