/*
 * Answers the configurator's JSON requests against one host and one device session opened at
 * construction, each public call taking m_ so HTTP handlers and the poller never use the session
 * at the same time. Menu, element and identity calls first read variables quietly through the
 * device, then build rows with entry_json and present from the host's recomputed values, masking
 * secret variables. Edits (write, unlock, select_element) are refused while busy_ is set, are
 * checked by the session before writing, and publish their events only after the lock is released.
 * menu records the variables it read in watched_; poll rereads those and the tank variables,
 * compares them with last_seen_ and publishes what changed.
 */
#include "tools/serve/configurator.h"

#include <cmath>

#include "host/text.h"
#include "probe/probe_names.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "tools/cmd_menu.h"
#include "tools/item_kinds.h"
#include "tools/refusal.h"

namespace ddc::tool::serve {

using namespace ddc::host;

namespace {

using probe::kCalibrationSelect;
using probe::kElements;
using probe::kProtectCode;
using probe::kTankScalars;

// At most this many menus stay in watched_; adding a seventh drops the oldest.
constexpr std::size_t kWatchedMenus = 6;

// Maps an element number to its collection: 1 to kElements give ELEMENT_n (e.g. 3 gives
// ELEMENT_3), 20 gives REFERENCE_20, and anything else throws BadRequest.
std::string element_collection(int number) {
    if (number >= 1 && number <= kElements) return "ELEMENT_" + std::to_string(number);
    if (number == 20) return "REFERENCE_20";
    throw BadRequest("element must be 1 to 16, or 20 for the reference resistor, not " + std::to_string(number));
}

}  // namespace

// device_name_ falls back to the first kDevices entry when no device was given; host_ is opened
// first because the session is opened on it.
Configurator::Configurator(const GlobalOptions& g, EventHub& events)
    : events_(events), device_name_(g.device.value_or(std::string(kDevices[0]))) {
    host_ = open_host(g);
    device_ = open_session(g, *host_);
}

// A transfer thread still running is joined before the members go away; destroying a joinable
// std::thread would terminate the program.
Configurator::~Configurator() {
    if (job_.joinable()) job_.join();
}

// Throws BadRequest carrying the host's unknown-variable text when name is not a registered
// variable.
void Configurator::require_variable(const std::string& name) {
    if (!host_->is_registered(name, ItemKind::Variable)) throw BadRequest(unknown_variable_text(*host_, name));
}

// Reads the variable and, when the presenter names a unit variable for it, that one too, so the
// unit shown matches the device.
void Configurator::read_with_unit(Presenter& p, const std::string& name) {
    device_->read_quietly(name);
    if (std::string uv = p.unit_variable(name); !uv.empty()) device_->read_quietly(uv);
}

// A secret variable's value becomes kMaskedText and its unit is left empty, so neither reaches the
// JSON; name and label are always given.
Json Configurator::present(Presenter& p, const std::string& name) {
    const bool masked = host_->is_secret(name);
    Json j{{"name", name}, {"label", p.label(name)}};
    j["value"] = masked ? std::string(runtime::kMaskedText) : p.value(name);
    j["unit"] = masked ? std::string() : p.unit(name);
    j["masked"] = masked;
    return j;
}

// A handling set to kFalse forces read_only even when the menu entry allows writing, and adds the
// refusal text unless the value is masked.
Json Configurator::entry_json(Presenter& p, const std::string& name, bool read_only) {
    Ref<Variable> v = host_->recompute_variable(name);
    Json j = present(p, name);
    j["kind"] = "variable";
    const bool handling_refuses = v->HandlingTouched() && v->GetHandling(0) == kFalse;
    if (handling_refuses) read_only = true;
    j["read_only"] = read_only;
    // A read-only row gets no editor: the rule that keeps it so is said instead.
    if (handling_refuses && !j["masked"].get<bool>())
        if (std::string why = refusal_text(p, name); !why.empty()) j["why"] = why;
    if (v->HasHelp()) j["help"] = p.text(v->Help());
    Ref<VarType> t = v->Type();
    Json edit;
    // Enumerations list their options and the current value as an integer; bit enumerations and
    // text types get no limits; every other kind is a number with scaled limits.
    switch (static_cast<VarKind>(t->Kind())) {
        case VarKind::Enumerated: {
            edit["type"] = "enum";
            Json options = Json::array();
            for (const Ref<EnumValue>& e : t->EnumValues())
                options.push_back({{"value", e->Value()}, {"text", p.text(e->Description())}});
            edit["options"] = options;
            // current is left out when masked, so a secret enumerated value is not exposed through
            // the selection.
            if (!j["masked"].get<bool>()) edit["current"] = static_cast<std::int64_t>(host_->value(name).as_double());
            break;
        }
        case VarKind::BitEnumerated: edit["type"] = "bits"; break;
        case VarKind::PackedAscii:
        case VarKind::Date:
            edit["type"] = "text";
            if (t->HasSize()) edit["size"] = t->Size();
            break;
        default: {
            edit["type"] = "number";
            Variant scale = t->ScalingFactor();
            // A missing or zero scaling factor counts as 1; e.g. raw limits 0 and 500 with factor
            // 0.1 are sent as 0 and 50.
            const double s = scale.empty() || scale.as_double() == 0.0 ? 1.0 : scale.as_double();
            if (Variant lo = t->MinValue(0); !lo.empty()) edit["min"] = lo.as_double() * s;
            if (Variant hi = t->MaxValue(0); !hi.empty()) edit["max"] = hi.as_double() * s;
            // A masked number keeps its limits but is edited as a secret field.
            if (j["masked"].get<bool>()) edit["type"] = "secret";
            break;
        }
    }
    j["edit"] = edit;
    return j;
}

// Checks that root is a menu, builds the tree through build_menu_tree with a fresh shown set, and
// keeps only submenus, recursively, as name/label/menus nodes.
Json Configurator::tree(const std::string& root, const std::string& lang) {
    std::lock_guard lock(m_);
    if (!host_->is_registered(root, ItemKind::Menu)) throw BadRequest("no menu named '" + root + "'");
    Presenter p(*host_, lang);
    std::set<std::string> shown;
    MenuNode node = build_menu_tree(p, root, shown);
    // A std::function so the lambda can call itself for each submenu.
    std::function<Json(const MenuNode&)> menus = [&](const MenuNode& n) {
        Json children = Json::array();
        for (const MenuNode& e : n.entries)
            if (e.is_menu) children.push_back(menus(e));
        return Json{{"name", n.name}, {"label", n.label}, {"menus", children}};
    };
    return menus(node);
}

Json Configurator::menu(const std::string& name, bool offline, const std::string& lang) {
    std::lock_guard lock(m_);
    // The unknown name is shortened with excerpt and followed by a did-you-mean hint from the
    // registered menus.
    if (!host_->is_registered(name, ItemKind::Menu)) {
        throw BadRequest("no menu named '" + excerpt(name) + "'" + did_you_mean(name, host_->registered(ItemKind::Menu)));
    }
    Presenter p(*host_, lang);
    // The variables a menu holds now; values (protect code, selected element) decide its content,
    // so online the menu is built again after its variables were read until nothing new appears.
    auto variables = [&] {
        std::vector<std::string> out;
        // The menu is recomputed on each call, so entries that appear after values were read are
        // picked up.
        Ref<MenuItemList> items = host_->recompute_menu(name)->Items();
        for (std::int32_t i = 0; items && i < items->Count(); ++i)
            if (Ref<ItemRef> ref = items->Item(i)->GetRef(); ref && static_cast<ItemKind>(ref->Kind()) == ItemKind::Variable)
                out.push_back(u8(ref->Name()));
        return out;
    };
    if (!offline) {
        std::set<std::string> read;
        // At most three passes, each reading registered variables not read before; a pass that
        // reads nothing new ends the loop early.
        for (int pass = 0; pass < 3; ++pass) {
            bool more = false;
            for (const std::string& v : variables())
                if (host_->is_registered(v, ItemKind::Variable) && read.insert(v).second) {
                    read_with_unit(p, v);
                    more = true;
                }
            if (!more) break;
        }
        // The poller keeps the menus pages opened last up to date (a few: open pages, not history).
        std::erase_if(watched_, [&](const auto& m) { return m.first == name; });
        // The menu moves to the front with the variables just read; reopening it replaces its old
        // entry instead of adding a second one.
        watched_.emplace_front(name, std::vector<std::string>(read.begin(), read.end()));
        if (watched_.size() > kWatchedMenus) watched_.pop_back();
    }
    // Recomputed once more so the entries follow the values just read.
    Ref<Menu> m = host_->recompute_menu(name);
    Json entries = Json::array();
    Ref<MenuItemList> items = m->Items();
    for (std::int32_t i = 0; items && i < items->Count(); ++i) {
        Ref<MenuItem> it = items->Item(i);
        Ref<ItemRef> ref = it->GetRef();
        if (!ref) continue;  // an entry that resolves to nothing shows nothing
        const std::string target = u8(ref->Name());
        // Qualifier 1 set to anything but kFalse marks the entry read-only.
        const bool read_only = it->GetQualifier(1) != kFalse;
        switch (static_cast<ItemKind>(ref->Kind())) {
            case ItemKind::Menu: {
                // Unregistered targets and entries of other kinds are skipped without an error;
                // labels fall back to the target name.
                if (!host_->is_registered(target, ItemKind::Menu)) break;
                Ref<Menu> sub = host_->menu(target);
                entries.push_back({{"kind", "menu"}, {"name", target}, {"label", sub->HasLabel() ? p.text(sub->Label()) : target}});
                break;
            }
            case ItemKind::Variable:
                if (!host_->is_registered(target, ItemKind::Variable)) break;
                // Recomputed before its validity is asked, so the check sees the variable as it
                // stands now.
                host_->recompute_variable(target);
                if (!host_->variable_validity(target)) break;  // not valid now: the host leaves it out
                entries.push_back(entry_json(p, target, read_only));
                break;
            case ItemKind::Method: {
                if (!host_->is_registered(target, ItemKind::Method)) break;
                Ref<Method> meth = host_->method(target);
                entries.push_back({{"kind", "method"}, {"name", target}, {"label", meth->HasLabel() ? p.text(meth->Label()) : target}});
                break;
            }
            default: break;
        }
    }
    return {{"name", name}, {"label", m->HasLabel() ? p.text(m->Label()) : name}, {"offline", offline}, {"entries", entries}};
}

// No device exchange: each name must be registered, else BadRequest discards the whole answer;
// each row also carries its validity.
Json Configurator::values(const std::vector<std::string>& names, const std::string& lang) {
    std::lock_guard lock(m_);
    Presenter p(*host_, lang);
    Json out = Json::object();
    for (const std::string& n : names) {
        require_variable(n);
        host_->recompute_variable(n);
        out[n] = entry_json(p, n, false);
        out[n]["valid"] = host_->variable_validity(n);
    }
    return out;
}

// Every name is checked before any read, so an unknown name fails before the device is touched; a
// session error on a read becomes Refused and discards the values read before it.
Json Configurator::read(const std::vector<std::string>& names, const std::string& lang) {
    std::lock_guard lock(m_);
    Presenter p(*host_, lang);
    for (const std::string& n : names) require_variable(n);
    Json out = Json::object();
    for (const std::string& n : names) {
        try {
            device_->session().read(n);
        } catch (const runtime::SessionError& e) {
            throw Refused(e.what());
        }
        if (std::string uv = p.unit_variable(n); !uv.empty()) device_->read_quietly(uv);
        out[n] = present(p, n);
    }
    return out;
}

// The lock covers parse, check and write; events are published after it is released.
Json Configurator::write(const std::string& name, const std::string& text, const std::string& lang) {
    Json result;
    {
        std::lock_guard lock(m_);
        if (busy_) throw Busy("A transfer is running; edit when it has ended.");
        require_variable(name);
        // Secret variables are written only through unlock, which scrubs the code from every
        // message.
        if (host_->is_secret(name)) throw BadRequest("access codes are entered through the unlock form");
        Presenter p(*host_, lang);
        Variant v;
        try {
            // Parse errors become Refused (422) rather than BadRequest.
            v = p.parse(name, text);
        } catch (const ToolError& e) {
            throw Refused(e.what());
        }
        // A handling refusal names the rule and what it needs, as the command line says it.
        auto refused = [&](const std::string& why) {
            const std::string explained = refusal_text(p, name);
            return Refused(explained.empty() ? why : explained);
        };
        // The session's own check runs before any write; its reason, or refusal_text when that is
        // not empty, is thrown and nothing is written.
        if (std::string why = device_->session().check_edit(name, v); !why.empty()) throw refused(why);
        try {
            device_->session().write(name, v);
        } catch (const runtime::SessionError& e) {
            throw refused(e.what());
        }
        result = present(p, name);
    }
    // Announces the changed value (and a tank event when it is a tank variable), then asks pages
    // to refresh.
    publish_changes({name});
    events_.publish({.type = "refresh", .data = json_text(Json{{"reason", "write"}, {"name", name}})});
    return result;
}

// forms holds every spelling of the code that could show up in a message: as typed and, for a
// numeric parse, its integer form.
Json Configurator::unlock(const std::string& code) {
    // Whatever goes wrong, the code itself never appears in what is answered.
    std::vector<std::string> forms{code};
    // Replaces every occurrence of each nonempty form with kMaskedText.
    auto scrub = [&forms](std::string text) {
        for (const std::string& f : forms) {
            if (f.empty()) continue;
            for (std::size_t at = text.find(f); at != std::string::npos; at = text.find(f, at))
                text.replace(at, f.size(), runtime::kMaskedText);
        }
        return text;
    };
    AccessLevel level = AccessLevel::Locked;
    {
        std::lock_guard lock(m_);
        if (busy_) throw Busy("A transfer is running; enter the code when it has ended.");
        Presenter p(*host_, "en");
        Variant v;
        try {
            v = p.parse(kProtectCode, code);
        } catch (const ToolError&) {
            // A fixed message replaces the parser's text, keeping the code out of the answer.
            throw Refused("The protect code is a whole number.");
        }
        if (!v.is_string()) forms.push_back(std::to_string(static_cast<long long>(v.as_double())));  // "0862" is 862
        // Both the check's reason and a session error pass through scrub before being answered.
        if (std::string why = device_->session().check_edit(kProtectCode, v); !why.empty()) throw Refused(scrub(why));
        try {
            device_->session().write(kProtectCode, v);
        } catch (const runtime::SessionError& e) {
            throw Refused(scrub(e.what()));
        }
        // The device took the code; what it opens is the level now in force, and a code that
        // opens nothing is no success.
        level = access_level(*host_);
    }
    // The refresh is published even when no level opens, because the write itself went through.
    events_.publish({.type = "refresh", .data = json_text(Json{{"reason", "protect code"}})});
    // Locked after the write means the code was taken but opened nothing; this is answered as
    // Refused.
    if (level == AccessLevel::Locked) throw Refused("The protect code opens no access level (access level now: locked).");
    return {{"ok", true}, {"message", std::string("Protect code entered. Access level now: ") + access_level_text(level) + "."}};
}

Json Configurator::select_element(int number, const std::string& lang) {
    // Rejects a bad number before taking the lock or touching the device.
    element_collection(number);  // checks the number
    {
        std::lock_guard lock(m_);
        if (busy_) throw Busy("A transfer is running; select the element when it has ended.");
        // The calibration values are valid for the selected element; selecting is a user edit.
        const Variant choice = Variant::i4(number - 1);
        if (std::string why = device_->session().check_edit(kCalibrationSelect, choice); !why.empty()) throw Refused(why);
        try {
            device_->session().write(kCalibrationSelect, choice);
        } catch (const runtime::SessionError& e) {
            throw Refused(e.what());
        }
    }
    events_.publish({.type = "refresh", .data = json_text(Json{{"reason", "element"}})});
    // Called after the lock is released, since element takes m_ itself and std::mutex is not
    // recursive.
    return element(number, lang);
}

Json Configurator::element(int number, const std::string& lang) {
    const std::string collection = element_collection(number);
    std::lock_guard lock(m_);
    Presenter p(*host_, lang);
    // Compared zero-based: a select value of 4 means element 5 is selected.
    const bool selected = host_->value(kCalibrationSelect).as_double() == number - 1;
    Ref<ItemCollection> c = host_->collection(collection);
    Ref<MemberList> members = c->Members();
    Json values = Json::array();
    // Members that are not registered variables are skipped; each kept one is read, recomputed and
    // given its member name and validity.
    for (std::int32_t i = 0; members && i < members->Count(); ++i) {
        Ref<Member> mem = members->Item(i);
        Ref<ItemRef> ref = mem->GetRef();
        if (!ref || static_cast<ItemKind>(ref->Kind()) != ItemKind::Variable) continue;
        const std::string var = u8(ref->Name());
        if (!host_->is_registered(var, ItemKind::Variable)) continue;
        // Reading runs the variable's pre-read action, which selects this element in the device.
        read_with_unit(p, var);
        host_->recompute_variable(var);
        Json j = entry_json(p, var, false);
        j["member"] = u8(mem->Name());
        j["valid"] = host_->variable_validity(var);
        values.push_back(j);
    }
    return {{"element", number}, {"collection", collection}, {"selected", selected}, {"values", values}};
}

Json Configurator::identity(const std::string& lang) {
    std::lock_guard lock(m_);
    Presenter p(*host_, lang);
    auto list = [&](auto const& names) {
        Json out = Json::array();
        for (const char* n : names) {
            if (!host_->is_registered(n, ItemKind::Variable)) continue;
            read_with_unit(p, n);
            out.push_back(present(p, n));
        }
        return out;
    };
    Json j{{"identity", list(probe::kIdentity)}, {"errors", list(probe::kErrors)}};
    Json status = Json::array();
    // Each status variable is decoded bit by bit: an entry is on when its bit is set in the value
    // read, e.g. 6 turns on bits 2 and 4 but not 1.
    for (const char* n : probe::kStatusBits) {
        if (!host_->is_registered(n, ItemKind::Variable)) continue;
        device_->read_quietly(n);
        const auto bits = static_cast<std::int64_t>(host_->value(n).as_double());
        Json b = Json::array();
        for (const Ref<BitEnumValue>& e : host_->variable(n)->Type()->BitEnumValues())
            b.push_back({{"bit", e->Value()}, {"text", p.text(e->Description())}, {"on", (bits & e->Value()) != 0}});
        status.push_back({{"name", n}, {"label", p.label(n)}, {"value", p.value(n)}, {"bits", b}});
    }
    j["status"] = status;
    return j;
}

// Tank scalars, then a position and a temperature for every element 1 to kElements, whatever
// element count the device reports.
std::vector<std::string> Configurator::tank_variables() {
    std::vector<std::string> out(std::begin(kTankScalars), std::end(kTankScalars));
    for (int k = 1; k <= kElements; ++k) {
        out.push_back(probe::position_of(k));
        out.push_back(probe::temperature_of(k));
    }
    return out;
}

Json Configurator::tank(const std::string& lang, bool read_first) {
    std::lock_guard lock(m_);
    Presenter p(*host_, lang);
    // Without read_first the answer uses whatever values the host last held.
    if (read_first)
        for (const std::string& n : tank_variables()) device_->read_quietly(n);
    auto number = [&](const std::string& n) {
        return Json{{"v", host_->value(n).as_double()}, {"shown", p.value(n)}, {"unit", p.unit(n)}, {"label", p.label(n)}};
    };
    Json j;
    for (const char* n : kTankScalars) j[n] = number(n);
    // The device's element count, clamped to 0..kElements, chooses how many elements are listed; a
    // negative count lists none.
    const int count = std::clamp(static_cast<int>(host_->value(probe::kElementNumber).as_double()), 0, kElements);
    Json elements = Json::array();
    for (int k = 1; k <= count; ++k) {
        const std::string pos = probe::position_of(k), temp = probe::temperature_of(k);
        elements.push_back({{"number", k}, {"position", number(pos)}, {"temperature", number(temp)}});
    }
    j["elements"] = elements;
    return j;
}

// An empty list publishes nothing; otherwise one values event carries all names, followed by one
// tank event if any name is a tank variable.
void Configurator::publish_changes(const std::vector<std::string>& names) {
    if (names.empty()) return;
    events_.publish({.type = "values", .names = names});
    auto tank = tank_variables();
    for (const std::string& n : names)
        if (std::find(tank.begin(), tank.end(), n) != tank.end()) {
            events_.publish({.type = "tank"});
            break;
        }
}

void Configurator::poll() {
    // The round is skipped during a transfer or when m_ is held; the poller never waits for the
    // lock.
    if (busy_) return;
    std::vector<std::string> changed;
    {
        std::unique_lock lock(m_, std::try_to_lock);
        if (!lock.owns_lock()) return;  // an edit or a page load is using the session: next round
        Presenter p(*host_, "en");
        std::set<std::string> names;
        // Watched menu variables and all tank variables, without duplicates; secret variables are
        // never read here.
        for (const auto& [menu, variables] : watched_) names.insert(variables.begin(), variables.end());
        for (const std::string& n : tank_variables()) names.insert(n);
        for (const std::string& n : names) {
            if (host_->is_secret(n)) continue;
            device_->read_quietly(n);
            const std::string now = p.value(n);
            // A name seen for the first time only records its value; a change is reported against
            // the earlier presented text, e.g. 12.5 then 12.5 reports nothing, then 12.6 reports
            // the name.
            auto [it, fresh] = last_seen_.try_emplace(n, now);
            if (!fresh && it->second != now) changed.push_back(n);
            it->second = now;
        }
    }
    // Published after the lock is released.
    publish_changes(changed);
}

}  // namespace ddc::tool::serve
