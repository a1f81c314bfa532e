// ddtool menu: a menu tree as a person sees it, online (values from the device) or offline.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/host_session.h"
#include "tools/present.h"

namespace ddc::tool {

Runner define_menu(CLI::App& app, const GlobalOptions& g);

struct MenuNode {
    std::string name;
    bool is_menu = false;
    std::string label;
    std::string value;  // variables: formatted, with unit
    std::string shown;  // variables: formatted, without unit ("***" for an access code)
    std::string unit;
    std::optional<host::Variant> raw;  // variables: the host's value (none for access codes)
    bool read_only = false;
    std::vector<MenuNode> entries;
};

// Builds the tree from the menus' current state: menus and variables are recomputed, invalid
// variables and entries without a reference are left out. Each variable shown is added to `shown`.
MenuNode build_menu_tree(Presenter& p, const std::string& menu, std::set<std::string>& shown);
Json menu_tree_json(const MenuNode& n);

}  // namespace ddc::tool
