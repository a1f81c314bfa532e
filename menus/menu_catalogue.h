// The 51 menus in registration order: the online print menu, the online tree, the offline print
// menu, the offline tree, then the other standard menus.
#pragma once

#include <array>

#include "catalogue_base/table_helpers.h"
#include "menus/device_menus.h"
#include "menus/menu_model.h"
#include "menus/standard_menus.h"

namespace ddc::menus {

inline constexpr std::size_t kMenuCount = 51;

constexpr std::array<MenuRow, kMenuCount> registration_order() {
    std::array<MenuRow, kMenuCount> out{};
    std::size_t n = 0;
    out[n++] = standard::kPrintOnlineMenu;
    for (const MenuRow& m : device::kOnline) out[n++] = m;
    out[n++] = standard::kPrintOfflineMenu;
    for (const device::OfflineRow& m : device::kOffline) out[n++] = device::resolve(m);
    for (const MenuRow& m : standard::kOthers) out[n++] = m;
    if (n != kMenuCount) throw "menu count";
    return out;
}

inline constexpr auto kMenus = registration_order();

constexpr bool is_menu(std::string_view name) {
    for (const MenuRow& m : kMenus)
        if (m.name == name) return true;
    return false;
}

// Every menu entry names a menu of the table (in an offline twin, the entry's "_OFFLINE" twin),
// every offline name is its twin's name with "_OFFLINE", and every element entry has its texts.
// (A missing text table fails the constant evaluation itself.)
constexpr bool references_resolve() {
    constexpr std::string_view kSuffix = "_OFFLINE";
    for (const MenuRow& m : kMenus) {
        if (m.offline_twin && !m.name.ends_with(kSuffix)) return false;
        for (const EntryRow& e : m.entries) {
            if (e.target == Target::Element && !e.reports->nothing.view().ends_with("Nothing")) return false;
            if (e.target != Target::Menu) continue;
            bool found = false;
            for (const MenuRow& t : kMenus)
                found = found || (m.offline_twin ? t.name.size() == e.name.size() + kSuffix.size() &&
                                                       t.name.starts_with(e.name) && t.name.ends_with(kSuffix)
                                                 : t.name == e.name);
            if (!found) return false;
        }
    }
    return true;
}

static_assert(module::names_unique(kMenus));
static_assert(references_resolve());
static_assert(kMenus[0].name == "DTM_PrintOnline_Menu" && kMenus[22].name == "DTM_PrintOffline_Menu" &&
              kMenus[43].name == "DTM_Lock_Menu" && kMenus[50].name == "__DDC__connection_menu");
static_assert(!is_menu("__DDC__status_display"));
static_assert(at<Source::OnlineM, 49, 60>.nothing.view() ==
              "11/ba/0401/OnlineM:  49, 60: reference evaluates to Nothing");

}  // namespace ddc::menus
