/*
 * Builds a menu as a tree of nodes and prints it as indented text or JSON, for the menu and print
 * commands. build walks one menu's entries through the host, recursing into sub-menus and
 * recording each variable it shows. run_menu builds the tree once. Online, it reads the shown
 * variables and their unit variables from the device and rebuilds, because the values can change
 * what the menus hold. print reuses run_menu for a saved data set after checking that the data
 * set's device matches the loaded module.
 */
#include "tools/cmd_menu.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <iostream>

#include "host/text.h"
#include "ops/ownership.h"
#include "runtime/method_context.h"
#include "tools/assignments.h"
#include "tools/cli_docs.h"
#include "tools/colour.h"
#include "tools/data_files.h"
#include "tools/device.h"
#include "tools/item_kinds.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

// Fills `node` from menu `name` after the host recomputes it. `open` holds the menus on the
// current recursion path. A sub-menu already on that path is skipped, which stops cycles. The same
// sub-menu may still appear under different branches, because a menu is erased from `open` when
// its build returns. Variables and methods that are unregistered, and variables that are invalid,
// are dropped.
void build(Presenter& p, const std::string& name, MenuNode& node, std::set<std::string>& shown,
           std::set<std::string>& open) {
    runtime::ReferenceHost& host = p.host();
    Ref<Menu> m = host.recompute_menu(name);
    node.name = name;
    node.is_menu = true;
    node.label = m->HasLabel() ? p.text(m->Label()) : name;
    Ref<MenuItemList> items = m->Items();
    // A menu without an item list returns here, before it is put in `open`, so there is nothing to
    // erase.
    if (!items) return;
    open.insert(name);
    for (std::int32_t i = 0; i < items->Count(); ++i) {
        Ref<MenuItem> it = items->Item(i);
        Ref<ItemRef> ref = it->GetRef();
        if (!ref) continue;  // an entry that resolved to nothing shows nothing
        std::string target = u8(ref->Name());
        MenuNode entry;
        entry.name = target;
        // The entry starts read-only when qualifier 1 is anything but kFalse. The variable's
        // handling below can also set it, but nothing clears it.
        entry.read_only = it->GetQualifier(1) != kFalse;
        switch (static_cast<ItemKind>(ref->Kind())) {
            case ItemKind::Menu:
                // Skipping a menu that is still open keeps a menu that lists itself, directly or
                // through others, from recursing without end.
                if (!host.is_registered(target, ItemKind::Menu) || open.count(target) != 0) continue;
                build(p, target, entry, shown, open);
                break;
            case ItemKind::Variable: {
                if (!host.is_registered(target, ItemKind::Variable)) continue;
                Ref<Variable> v = host.recompute_variable(target);
                // Validity is asked after the recompute. An invalid variable is never added to
                // `shown`, so run_menu never reads it from the device.
                if (!host.variable_validity(target)) continue;
                // Only variables go into `shown`. Methods and menus are never read from the
                // device.
                shown.insert(target);
                entry.label = v->HasLabel() ? p.text(v->Label()) : target;
                entry.value = p.value_with_unit(target);
                entry.unit = p.unit(target);
                entry.shown = host.is_secret(target) ? std::string(runtime::kMaskedText) : p.value(target);
                // For a secret variable `raw` stays empty, so its JSON carries no "raw" field and
                // its "value" falls back to the formatted text.
                if (!host.is_secret(target)) entry.raw = host.value(target);
                if (v->HandlingTouched() && v->GetHandling(0) == kFalse) entry.read_only = true;
                break;
            }
            case ItemKind::Method: {
                if (!host.is_registered(target, ItemKind::Method)) continue;
                Ref<Method> meth = host.method(target);
                entry.label = meth->HasLabel() ? p.text(meth->Label()) : target;
                entry.value = "(method)";
                entry.shown = entry.value;
                break;
            }
            default: continue;
        }
        node.entries.push_back(std::move(entry));
    }
    open.erase(name);
}

// Indents two spaces per level: an entry at depth 2 gets four. Variable and method labels are
// padded to 40 columns before the value. With `names` set, each line ends with the item's name in
// parentheses.
void print(const MenuNode& n, int depth, bool names) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string tag = names ? "  (" + n.name + ")" : "";
    if (n.is_menu) {
        std::cout << pad << n.label << tag << '\n';
        for (const MenuNode& e : n.entries) print(e, depth + 1, names);
        return;
    }
    std::string head = pad + n.label;
    std::string value = trimmed(n.value);
    std::cout << pad_to(head, 40) << value
              << (n.read_only ? paint("  [read-only]", Tone::ReadOnly, STDOUT_FILENO) : "") << tag << '\n';
}

// Every menu with its label, for finding the one to open.
int list_menus(const GlobalOptions& g) {
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    Json out = Json::array();
    // A menu without a label is listed with an empty label.
    for (const std::string& name : host->registered(ItemKind::Menu)) {
        Ref<Menu> m = host->menu(name);
        std::string label = m->HasLabel() ? trimmed(p.text(m->Label())) : "";
        if (g.json) out.push_back({{"name", name}, {"label", label}});
        else std::cout << pad_to(name, 40) << label << '\n';
    }
    if (g.json) std::cout << out.dump(2) << '\n';
    return 0;
}

}  // namespace

MenuNode build_menu_tree(Presenter& p, const std::string& menu, std::set<std::string>& shown) {
    MenuNode root;
    std::set<std::string> open;
    build(p, menu, root, shown, open);
    return root;
}

// Menus carry their name under both "menu" and "name". Method entries are not menus, so they take
// the variable branch with the value "(method)".
Json menu_tree_json(const MenuNode& n) {
    if (n.is_menu) {
        Json entries = Json::array();
        for (const MenuNode& e : n.entries) entries.push_back(menu_tree_json(e));
        return {{"menu", n.name}, {"name", n.name}, {"label", trimmed(n.label)}, {"entries", entries}};
    }
    // The fields every --json uses (name, label, value, shown, unit, writable), plus the earlier
    // ones ("variable", "raw", "read_only") that readers of this document already rely on.
    Json j{{"variable", n.name}, {"name", n.name}, {"label", trimmed(n.label)},
           {"value", n.raw ? variant_json(*n.raw) : Json(trimmed(n.value))}, {"read_only", n.read_only}};
    if (n.raw) j["raw"] = variant_json(*n.raw);
    j["shown"] = trimmed(n.shown);
    j["unit"] = trimmed(n.unit);
    j["writable"] = !n.read_only;
    return j;
}

namespace {

// Options of menu and print. Giving `from` also makes the run offline (see run_menu). `sets` holds
// the --set assignments.
struct MenuArgs {
    std::optional<std::string> name;
    bool offline = false, names = false, list = false;
    std::optional<std::string> from;  // a data set whose values the offline menus show
    std::vector<std::string> sets;
};

int run_menu(const GlobalOptions& g, const MenuArgs& a) {
    const bool json = g.json, offline = a.offline || a.from.has_value();
    // A device is refused with both --offline and --from, since either makes the run offline.
    if (offline && g.device) throw UsageError("menu: --offline shows the host's values; it takes no --device");
    if (a.list) {
        if (a.name) throw UsageError("menu: --list lists every menu; it takes no NAME");
        return list_menus(g);
    }
    auto host = open_host(g);
    // Without NAME, the offline tree starts at "Main_MENU_OFFLINE" and the online one at
    // "Main_MENU".
    std::string menu = a.name.value_or(offline ? "Main_MENU_OFFLINE" : "Main_MENU");
    if (!host->is_registered(menu, ItemKind::Menu)) {
        std::vector<std::string> menus = host->registered(ItemKind::Menu);
        // Falls back to a case-insensitive match. If several registered menus match, the last one
        // in the host's order wins.
        for (const std::string& m : menus)
            if (lower_ascii(m) == lower_ascii(menu)) menu = m;
        if (!host->is_registered(menu, ItemKind::Menu)) {
            const std::string kind = host->is_registered(menu, ItemKind::Variable) ? " ('" + menu + "' is a variable)" : "";
            throw UsageError("no menu named '" + excerpt(menu) + "'" + kind + did_you_mean(menu, menus));
        }
    }
    std::unique_ptr<Device> device;
    if (!offline) device = open_session(g, *host);
    Presenter p(*host, g.lang);
    // The data set is applied before the --set assignments, so an assignment is applied after any
    // value for the same variable in the file.
    if (a.from) apply_data_set(*host, load_for(*host, *a.from, "menu"));
    apply_assignments(p, a.sets);
    std::set<std::string> shown;
    MenuNode tree = build_menu_tree(p, menu, shown);
    if (device) {
        // Values decide what the menus hold (access code, selected element), so read what is shown,
        // with the unit variables its units come from, and build again until nothing new appears.
        std::set<std::string> read;
        // At most four read passes, each followed by a rebuild. Pass 0 reads everything in the
        // first tree. A later pass reads only names not read before. The loop stops after the
        // first rebuild that reads nothing new, so the printed tree always comes from the latest
        // rebuild.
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
    else print(tree, 0, a.names);
    return 0;
}

}  // namespace

// The arguments live in a shared_ptr so that CLI11 can fill them while parsing and the returned
// runner can still use them afterwards. `g` is captured by reference and must outlive the runner.
Runner define_menu(CLI::App& app, const GlobalOptions& g) {
    auto a = std::make_shared<MenuArgs>();
    app.add_option("NAME", a->name, "the menu to show (a menu's name, any case)");
    app.add_flag("--offline", a->offline, "the host's values instead of the device's");
    app.add_flag("--names", a->names, "show each entry's item name beside its label");
    app.add_flag("--list", a->list, "list every menu with its label");
    app.add_option("--from", a->from, "browse a saved data set offline (its values in the offline menus)")->type_name("FILE");
    add_set_option(app, a->sets);
    return [&g, a] { return run_menu(g, *a); };
}

Runner define_print(CLI::App& app, const GlobalOptions& g) {
    auto a = std::make_shared<MenuArgs>();
    // `from` is given an empty string so that the FILE option has a string to bind to. Because
    // `from` is set, run_menu treats print as offline.
    a->from.emplace();
    require_operand(app.add_option("FILE", *a->from, "a data set saved by upload"), "print: which data set file?");
    app.add_flag("--names", a->names, "show each entry's item name beside its label");
    return [&g, a] {
        // The file says which device it came from; the tree shows its values, through this module's
        // descriptions only when they are that device's (as download judges it).
        {
            auto host = open_host(g);
            runtime::DataSet data = load_for(*host, *a->from, "print");
            // The device check runs only when the module has an identity. Only an OtherDevice
            // match stops the command; any other outcome goes on to print.
            if (auto module = module_identity(*host)) {
                runtime::DeviceIdentity described;
                described.manufacturer_id = module->manufacturer;
                described.device_type = module->device_type;
                described.device_revision = module->device_revision;
                const ops::Ownership own = ops::ownership(described, data.device, false);
                if (own.match == ops::OwnerMatch::OtherDevice)
                    throw ToolError("print: " + *a->from + ": " + own.problem + " (module " + module->name +
                                    "); its entries would be labelled through the wrong description");
            }
            // With --json, the heading lines are skipped so that standard output holds only the
            // JSON tree.
            if (g.json) return run_menu(g, *a);
            std::cout << "data set  " << *a->from << "\n"
                      << "device    " << ops::describe_device(data.device) << "\n";
            if (!data.taken_at.empty()) std::cout << "taken at  " << data.taken_at << "\n";
            if (!data.complete())
                std::cout << "incomplete: " << data.missing.size() << " entries have no value\n";
            std::cout << "\n";
        }
        return run_menu(g, *a);
    };
}

}  // namespace ddc::tool
