// ddtool info, items, show: the module's identity, its registered names, and one item's attributes.
#include "tools/cmd_info.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "host/module_records.h"
#include "host/text.h"
#include "runtime/module_library.h"
#include "runtime/method_context.h"
#include "tools/assignments.h"
#include "tools/cli_docs.h"
#include "tools/cmd_dump.h"
#include "tools/host_session.h"
#include "tools/item_kinds.h"
#include "tools/module_version.h"
#include "tools/present.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

// Names grouped by kind in kKindNames order. It feeds suggestions, so a name registered under two
// kinds appears twice.
std::vector<std::string> all_item_names(const runtime::ReferenceHost& host) {
    std::vector<std::string> out;
    for (const KindName& k : kKindNames)
        for (const std::string& n : host.registered(k.kind)) out.push_back(n);
    return out;
}

// The first kind in kKindNames that has the name wins, so the table's order settles a name shared
// by two kinds. An unknown name throws a UsageError that suggests near names of any kind.
ItemKind find_item_kind(const runtime::ReferenceHost& host, const std::string& name) {
    for (const KindName& k : kKindNames)
        if (host.is_registered(name, k.kind)) return k.kind;
    throw UsageError("no item named '" + excerpt(name) + "'" + did_you_mean(name, all_item_names(host)));
}

// Suggestions here come only from registered variable names.
std::string unknown_variable_text(const runtime::ReferenceHost& host, const std::string& name) {
    return "no variable named '" + excerpt(name) + "'" + did_you_mean(name, host.registered(ItemKind::Variable));
}

void require_variable(const runtime::ReferenceHost& host, const std::string& name) {
    // Throws before any variable access, so the caller can rely on the name being a registered
    // variable.
    if (!host.is_registered(name, ItemKind::Variable)) throw UsageError(unknown_variable_text(host, name));
}

namespace {

// Which access codes the module has in force, never their values: "built-in", "file" (with the
// file's path) or "none" (the settings file is unusable; `problem` says why); "unknown" for a module
// that does not say.
struct AccessCodesInForce {
    std::string source;
    std::string file;
    std::string problem;
};

// Looks up the module's optional exported functions by symbol name. A host without a library, or a
// module that does not export the source function, leaves source "unknown" and the other fields
// empty.
AccessCodesInForce access_codes_in_force(const runtime::ReferenceHost& host) {
    AccessCodesInForce out{.source = "unknown", .file = {}, .problem = {}};
    const runtime::ModuleLibrary* lib = host.library();
    if (lib == nullptr) return out;
    auto source = reinterpret_cast<::DdcAccessCodesSourceFn>(lib->symbol(::kDdcAccessCodesSourceSymbol));
    if (source == nullptr) return out;
    // Both calls write into the same zero-filled 1024-byte buffer. A non-zero return from the
    // source function means no codes are in force; the problem text is kept only when that
    // function is exported and also returns non-zero.
    char text[1024] = {};
    if (source(text, sizeof text) != 0) {
        out.source = "none";
        if (auto problem = reinterpret_cast<::DdcSettingsProblemFn>(lib->symbol(::kDdcSettingsProblemSymbol)))
            if (problem(text, sizeof text) != 0) out.problem = text;
        return out;
    }
    // On success the buffer holds the settings file path, and an empty path means built-in codes.
    out.file = text;
    out.source = out.file.empty() ? "built-in" : "file";
    return out;
}

// Standard menu numbers a host asks for.
constexpr int kStdMenuIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

// The JSON and text outputs draw on the same sources: the module identity, the version block from
// the module's library, the access-code source, and standard menus 1 to 12, skipping ids whose
// entry is empty.
int run_info(const GlobalOptions& g) {
    const bool json = g.json;
    auto host = open_host(g);
    IKernelInformation& info = host->info();
    Presenter p(*host, g.lang);
    Json version = module_version_json(host->library());
    const AccessCodesInForce codes = access_codes_in_force(*host);

    if (json) {
        // The JSON output reuses the dump's module object, so its keys match ddtool dump.
        Json doc = dump_document_module(*host);
        Json menus = Json::array();
        for (int id : kStdMenuIds) {
            std::string name = u8(info.StdMenuEntry(id));
            if (name.empty()) continue;
            // A standard menu whose name is not a registered menu is still listed, with registered
            // false and a null label.
            bool known = host->is_registered(name, ItemKind::Menu);
            Ref<Menu> m = known ? host->menu(name) : Ref<Menu>();
            menus.push_back({{"id", id}, {"name", name}, {"registered", known},
                             {"label", m && m->HasLabel() ? Json(p.text(m->Label())) : Json(nullptr)}});
        }
        Json access{{"source", codes.source}};
        // file and problem appear only when they are non-empty, so a module with built-in codes
        // has just source.
        if (!codes.file.empty()) access["file"] = codes.file;
        if (!codes.problem.empty()) access["problem"] = codes.problem;
        std::cout << Json{{"module", doc}, {"version", version}, {"standard_menus", menus}, {"access_codes", access}}.dump(2)
                  << '\n';
        return 0;
    }
    // Pads each key to 14 columns, or adds one space when the key is 14 or longer; e.g. 'maker'
    // (5) gets 9 spaces.
    auto row = [](std::string_view k, const std::string& v) {
        std::cout << k << std::string(k.size() < 14 ? 14 - k.size() : 1, ' ') << v << '\n';
    };
    std::string local = u8(info.GetLocalVersion());
    row("maker", u8(info.ManufacturerName()));
    row("device", u8(info.DeviceName()));
    row("description", u8(info.DeviceDescription()));
    row("module", u8(info.ServerName()));
    row("folder", u8(info.ServerPath()));
    row("version", trimmed(local));
    if (std::string help = u8(info.ExternalHelpFile()); !help.empty()) row("help file", help);
    // Which codes are in force, never the codes.
    if (codes.source == "built-in") row("access codes", "built-in (no settings file beside the module)");
    else if (codes.source == "file") row("access codes", "from " + codes.file);
    else if (codes.source == "none") row("access codes", "none in force: " + codes.problem);
    // Printed only when module_version_json returned an object; each value must be a string for
    // get<std::string> to succeed.
    if (version.is_object()) {
        std::cout << "version block\n";
        for (const auto& [key, value] : version.items()) {
            std::string v = value.get<std::string>();
            std::cout << "  " << key << std::string(key.size() < 20 ? 20 - key.size() : 1, ' ') << '"' << v << "\"\n";
        }
    }
    std::cout << "standard menus\n";
    for (int id : kStdMenuIds) {
        std::string name = u8(info.StdMenuEntry(id));
        if (name.empty()) continue;
        // A registered menu without a label prints an empty label, while a name that is not a
        // registered menu gets a note instead.
        std::string label = host->is_registered(name, ItemKind::Menu)
                                ? (host->menu(name)->HasLabel() ? p.text(host->menu(name)->Label()) : "")
                                : "(no such menu in this module)";
        std::string head = "  " + std::to_string(id);
        // The id column is padded to 6 and the name to 26.
        std::cout << pad_to(head, 6) << pad_to(name, 26) << label << '\n';
    }
    return 0;
}

// kind is taken by value so it can be rewritten to its plural: 'menu' or 'menus' both become
// 'menus'. The check runs before the host is opened, so a bad --kind fails without loading the
// module.
int run_items(const GlobalOptions& g, std::optional<std::string> kind) {
    const bool json = g.json;
    if (kind) {
        std::vector<std::string> plurals, singulars;
        bool found = false;
        for (const KindName& k : kKindNames) {
            plurals.emplace_back(k.plural);
            // The third test lets a singular form that simply adds 's', such as 'variable', match
            // the plural.
            if (*kind == k.plural || *kind == k.singular || *kind + "s" == k.plural) {
                kind = std::string(k.plural);
                found = true;
            }
        }
        if (!found) {
            throw UsageError("items: unknown kind '" + excerpt(*kind) + "' (variables, commands, collections, menus, methods, "
                             "relations, arrays)" + did_you_mean(*kind, plurals));
        }
    }
    auto host = open_host(g);
    Json doc = Json::object();
    // Each kind gets a key even when it has no names, so --json shows empty arrays. Kinds sharing
    // a plural append to one list, which is why the list is created only when it is still null.
    for (const KindName& k : kKindNames) {
        if (kind && *kind != k.plural) continue;
        Json& list = doc[std::string(k.plural)];
        if (list.is_null()) list = Json::array();
        for (const std::string& n : host->registered(k.kind)) list.push_back(n);
    }
    if (json) {
        std::cout << doc.dump(2) << '\n';
        return 0;
    }
    // With --kind only bare names are printed; without it each line is 'KIND NAME'.
    for (const auto& [k, names] : doc.items())
        for (const auto& n : names) {
            if (kind) std::cout << n.get<std::string>() << '\n';
            else std::cout << k << ' ' << n.get<std::string>() << '\n';
        }
    return 0;
}

namespace {

// Dispatches to the dump's per-item builders, so show --json matches the dump's objects. A kind
// without a builder gives null.
Json item_json(runtime::ReferenceHost& host, ItemKind kind, const std::string& name) {
    switch (kind) {
        case ItemKind::Variable: return variable_json(*host.variable(name));
        case ItemKind::Command: return command_json(*host.command(name));
        case ItemKind::Collection: return collection_json(*host.collection(name));
        case ItemKind::Menu: return menu_json(*host.menu(name));
        case ItemKind::Method: return method_json(host, name);
        case ItemKind::UnitRelation: return unit_relation_json(*host.unit_relation(name));
        case ItemKind::RefreshRelation: return refresh_relation_json(*host.refresh_relation(name));
        case ItemKind::ItemArray: return array_json(*host.array(name));
        default: return nullptr;
    }
}

// Null, [] and {} count as blank. false, 0 and "" do not, which is why one_line also skips false
// and empty strings.
bool blank(const Json& v) { return v.is_null() || (v.is_structured() && v.empty()); }

// Strings are localized. An object with a vt key is a variant and prints its v, or 'empty' when it
// has none. An object with name and kind prints its name, and anything else prints its JSON text.
std::string scalar(const Json& v, const std::string& lang) {
    if (v.is_string()) return localized(v.get<std::string>(), lang);
    if (v.is_object() && v.contains("vt")) return v.contains("v") ? scalar(v["v"], lang) : "empty";
    if (v.is_object() && v.contains("name") && v.contains("kind")) return v["name"].get<std::string>();
    return v.dump();
}

// An entry of a list (enumeration value, member, element, menu entry) on one line.
std::string one_line(const Json& v, const std::string& lang) {
    // Variants and references collapse to their scalar. Other objects become key=value pairs
    // separated by two spaces, skipping blank, false and empty-string fields, with arrays shown in
    // brackets and entries separated by commas.
    if (!v.is_object() || v.contains("vt") || (v.contains("name") && v.contains("kind"))) return scalar(v, lang);
    std::string out;
    for (const auto& [k, e] : v.items()) {
        if (blank(e) || e == false || (e.is_string() && e.get<std::string>().empty())) continue;
        std::string s = e.is_array() ? [&list = e, &lang] {  // a structured binding is captured by name
            std::string a;
            for (const Json& x : list) a += (a.empty() ? "" : ",") + one_line(x, lang);
            return "[" + a + "]";
        }() : scalar(e, lang);
        out += (out.empty() ? "" : "  ") + k + "=" + s;
    }
    return out;
}

// The JSON of one item, written for a person: one "key  value" line per field that is set, lists
// one entry per line, nested fields indented, texts in the chosen language.
void print_readable(const Json& j, const std::string& lang, int indent) {
    // Keys are padded to 18 columns. Arrays of scalars go on one line, and arrays holding objects
    // print a count header and one line per entry. Objects other than variants recurse two columns
    // deeper.
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    auto head = [&](const std::string& key) { return pad + key + std::string(key.size() < 18 ? 18 - key.size() : 1, ' '); };
    for (const auto& [key, v] : j.items()) {
        if (blank(v)) continue;
        if (v.is_array()) {
            bool flat = std::all_of(v.begin(), v.end(), [](const Json& e) { return !e.is_structured(); });
            if (flat) {
                std::string line;
                for (const Json& e : v) line += (line.empty() ? "" : " ") + scalar(e, lang);
                std::cout << head(key) << line << '\n';
                continue;
            }
            std::cout << pad << key << " (" << v.size() << ")\n";
            for (const Json& e : v) std::cout << pad << "  " << one_line(e, lang) << '\n';
        } else if (v.is_object() && !v.contains("vt")) {
            std::cout << pad << key << '\n';
            print_readable(v, lang, indent + 2);
        } else {
            std::cout << head(key) << scalar(v, lang) << '\n';
        }
    }
}

}  // namespace

int run_show(const GlobalOptions& g, const std::string& item, const std::vector<std::string>& sets) {
    const bool json = g.json;
    const std::optional<std::string> name = item;
    auto host = open_host(g);
    {
        Presenter p(*host, g.lang);
        // --set assignments are applied before the item is looked up and its attributes computed.
        apply_assignments(p, sets);
    }
    ItemKind kind = find_item_kind(*host, *name);
    std::string singular;
    for (const KindName& k : kKindNames)
        if (k.kind == kind) singular = k.singular;
    Json attrs = item_json(*host, kind, *name);
    // For a variable, the text output ends inside this branch. The value line uses the presenter,
    // type.kind is replaced by its name, and the raw value is erased from the attributes before
    // printing.
    if (kind == ItemKind::Variable) {
        Presenter p(*host, g.lang);
        // An access code given with --set is a secret like any other: its value is never printed.
        attrs["value"] = host->is_secret(*name) ? Json(std::string(runtime::kMaskedText))
                                                : variant_json(host->value(*name));
        std::string uv = p.unit_variable(*name);
        if (!uv.empty()) attrs["unit_variable"] = uv;
        if (!json) {
            std::cout << *name << " (" << singular << ")\n";
            std::cout << "  value             " << p.value_with_unit(*name) << '\n';
            attrs["type"]["kind"] = kind_name(attrs["type"]["kind"].get<std::int32_t>());
            attrs.erase("value");
            print_readable(attrs, g.lang, 2);
            return 0;
        }
    }
    if (json) {
        // kind is the numeric ItemKind value. For a variable, the fields from entry_json are
        // merged at the top level, except its name, which the document already holds.
        Json doc{{"name", *name}, {"kind", static_cast<int>(kind)}, {"attributes", attrs}};
        if (kind == ItemKind::Variable) {
            // the fields every --json of a value uses, beside the computed attributes
            Presenter p(*host, g.lang);
            const Json entry = entry_json(p, *name);
            for (const auto& [key, value] : entry.items())
                if (key != "name") doc[key] = value;
        }
        std::cout << doc.dump(2) << '\n';
        return 0;
    }
    std::cout << *name << " (" << singular << ")\n";
    print_readable(attrs, g.lang, 2);
    return 0;
}

// info takes no operands, so the subcommand is left unused.
Runner define_info(CLI::App&, const GlobalOptions& g) {
    return [&g] { return run_info(g); };
}

Runner define_items(CLI::App& app, const GlobalOptions& g) {
    auto kind = std::make_shared<std::optional<std::string>>();
    // --kind is optional; without it names of every kind are listed.
    app.add_option("--kind", *kind, "variables, commands, collections, menus, methods, relations or arrays; "
                                    "without it every name is listed as 'KIND NAME'")
        ->type_name("KIND");
    return [&g, kind] { return run_items(g, *kind); };
}

Runner define_show(CLI::App& app, const GlobalOptions& g) {
    auto name = std::make_shared<std::string>();
    auto sets = std::make_shared<std::vector<std::string>>();
    // ITEM is required, and the message shown when it is missing points to ddtool items.
    require_operand(app.add_option("ITEM", *name, "the item's name"), "show: which item? (ddtool items lists them)");
    add_set_option(app, *sets);
    return [&g, name, sets] { return run_show(g, *name, *sets); };
}

}  // namespace ddc::tool
