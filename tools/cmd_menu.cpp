#include "tools/cmd_menu.h"

#include <iostream>

#include "host/text.h"
#include "runtime/method_context.h"
#include "tools/device.h"
#include "tools/item_kinds.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

void build(Presenter& p, const std::string& name, MenuNode& node, std::set<std::string>& shown,
           std::set<std::string>& open) {
    runtime::ReferenceHost& host = p.host();
    Ref<Menu> m = host.recompute_menu(name);
    node.name = name;
    node.is_menu = true;
    node.label = m->HasLabel() ? p.text(m->Label()) : name;
    Ref<MenuItemList> items = m->Items();
    if (!items) return;
    open.insert(name);
    for (std::int32_t i = 0; i < items->Count(); ++i) {
        Ref<MenuItem> it = items->Item(i);
        Ref<ItemRef> ref = it->GetRef();
        if (!ref) continue;  // an entry that resolved to nothing shows nothing
        std::string target = u8(ref->Name());
        MenuNode entry;
        entry.name = target;
        entry.read_only = it->GetQualifier(1) != kFalse;
        switch (static_cast<ItemKind>(ref->Kind())) {
            case ItemKind::Menu:
                if (!host.is_registered(target, ItemKind::Menu) || open.count(target) != 0) continue;
                build(p, target, entry, shown, open);
                break;
            case ItemKind::Variable: {
                if (!host.is_registered(target, ItemKind::Variable)) continue;
                Ref<Variable> v = host.recompute_variable(target);
                if (!host.variable_validity(target)) continue;
                shown.insert(target);
                entry.label = v->HasLabel() ? p.text(v->Label()) : target;
                entry.value = p.value_with_unit(target);
                if (!runtime::is_masked_variable(target)) entry.raw = host.value(target);
                if (v->HandlingTouched() && v->GetHandling(0) == kFalse) entry.read_only = true;
                break;
            }
            case ItemKind::Method: {
                if (!host.is_registered(target, ItemKind::Method)) continue;
                Ref<Method> meth = host.method(target);
                entry.label = meth->HasLabel() ? p.text(meth->Label()) : target;
                entry.value = "(method)";
                break;
            }
            default: continue;
        }
        node.entries.push_back(std::move(entry));
    }
    open.erase(name);
}

void print(const MenuNode& n, int depth) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    if (n.is_menu) {
        std::cout << pad << n.label << '\n';
        for (const MenuNode& e : n.entries) print(e, depth + 1);
        return;
    }
    std::string head = pad + n.label;
    std::string value = n.value.substr(std::min(n.value.find_first_not_of(' '), n.value.size()));
    std::cout << pad_to(head, 40) << value
              << (n.read_only ? "  [read-only]" : "") << '\n';
}

}  // namespace

MenuNode build_menu_tree(Presenter& p, const std::string& menu, std::set<std::string>& shown) {
    MenuNode root;
    std::set<std::string> open;
    build(p, menu, root, shown, open);
    return root;
}

Json menu_tree_json(const MenuNode& n) {
    if (n.is_menu) {
        Json entries = Json::array();
        for (const MenuNode& e : n.entries) entries.push_back(menu_tree_json(e));
        return {{"menu", n.name}, {"label", n.label}, {"entries", entries}};
    }
    Json j{{"variable", n.name}, {"label", n.label}, {"value", n.value}, {"read_only", n.read_only}};
    if (n.raw) j["raw"] = variant_json(*n.raw);
    return j;
}

int cmd_menu(const GlobalOptions& g, std::vector<std::string>& args) {
    bool json = g.json, offline = false;
    std::vector<std::pair<std::string, Variant>> sets;
    std::optional<std::string> name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") json = true;
        else if (args[i] == "--offline") offline = true;
        else if (auto v = take_value(args, i, "--set")) sets.push_back(parse_assignment(*v));
        else if (!args[i].empty() && args[i][0] == '-') throw UsageError("menu: unknown option '" + args[i] + "'");
        else if (name) throw UsageError("menu: one menu at a time ('" + *name + "' and '" + args[i] + "' given)");
        else name = args[i];
    }
    if (offline && g.device) throw UsageError("menu: --offline shows the host's values; it takes no --device");
    auto host = open_host(g);
    std::string menu = name.value_or(offline ? "Main_MENU_OFFLINE" : "Main_MENU");
    if (!host->is_registered(menu, ItemKind::Menu)) {
        std::string hint = suggest(menu, host->registered(ItemKind::Menu));
        throw UsageError("no menu named '" + menu + "'" + (hint.empty() ? "" : "; did you mean '" + hint + "'?"));
    }
    std::unique_ptr<Device> device;
    if (!offline) device = open_session(g, *host);
    apply_sets(*host, sets);
    Presenter p(*host, g.lang);
    std::set<std::string> shown;
    MenuNode tree = build_menu_tree(p, menu, shown);
    if (device) {
        // Values decide what the menus hold (access code, selected element), so read what is shown,
        // with the unit variables its units come from, and build again until nothing new appears.
        std::set<std::string> read;
        for (int pass = 0; pass < 4; ++pass) {
            bool more = false;
            for (const std::string& v : shown)
                for (const std::string& n : {v, p.unit_variable(v)})
                    if (!n.empty() && read.insert(n).second) {
                        device->read_quietly(n);
                        more = true;
                    }
            shown.clear();
            tree = build_menu_tree(p, menu, shown);
            if (!more) break;
        }
    }
    if (json) std::cout << menu_tree_json(tree).dump(2) << '\n';
    else print(tree, 0);
    return 0;
}

}  // namespace ddc::tool
