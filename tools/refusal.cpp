#include "tools/refusal.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "host/items.h"
#include "probe/probe_names.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "tools/present.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

constexpr std::string_view kCodeVariable = probe::kProtectCode;

// How the known rules read, by the variable families they govern (phrasing only).
struct RulePhrase {
    std::string_view prefix;  // variable names starting with this
    std::string_view what;    // what a person calls them
    AccessLevel level;        // the level the rule asks for when the code is among what is missing
};
constexpr RulePhrase kPhrases[] = {
    {probe::kPositionFamily, "positions", AccessLevel::Second},
};

using probe::kFirstLevelProbe;
using probe::kSecondLevelProbe;

// Puts the host's values back whatever the evaluation tried.
class Restore {
public:
    explicit Restore(runtime::ReferenceHost& host) : host_(host) {}
    void keep(const std::string& name) {
        if (saved_.count(name) == 0) saved_.emplace(name, host_.value(name));
    }
    ~Restore() {
        for (const auto& [n, v] : saved_) host_.set_value(n, v);
    }

private:
    runtime::ReferenceHost& host_;
    std::map<std::string, Variant> saved_;
};

struct Evaluation {
    bool permitted = false;
    std::vector<std::string> read;
};

// Recomputes `name` recording the variables the module looks up while doing so.
Evaluation evaluate(runtime::ReferenceHost& host, const std::string& name) {
    runtime::CallLog& log = host.log();
    const std::vector<std::string> before = log.entries();
    const bool was = log.enabled();
    log.clear();
    log.enable(true);
    Evaluation ev;
    Ref<Variable> v = host.recompute_variable(name);
    log.enable(false);
    ev.permitted = v->Valid() != kFalse && v->GetHandling(0) != kFalse;
    constexpr std::string_view kLookup = "Kernel.GetVariable(ref(\"";
    for (const std::string& e : log.entries()) {
        if (e.rfind(kLookup, 0) != 0) continue;
        std::string input = e.substr(kLookup.size(), e.find('"', kLookup.size()) - kLookup.size());
        if (input != name && std::find(ev.read.begin(), ev.read.end(), input) == ev.read.end()) ev.read.push_back(input);
    }
    log.clear();
    for (const std::string& e : before) log.call(e);  // the recorded calls as they were
    log.enable(was);
    return ev;
}

// `v` in the kind of variant the host holds for `name` now.
Variant like(const Variant& current, double v) {
    switch (current.vt()) {
        case VarEnum::UI1: return Variant::byte(static_cast<std::uint8_t>(v));
        case VarEnum::I2: return Variant::i2(static_cast<std::int16_t>(v));
        case VarEnum::R4: return Variant::r4(static_cast<float>(v));
        case VarEnum::R8: return Variant::r8(v);
        default: return Variant::i4(static_cast<std::int32_t>(v));
    }
}

std::vector<double> candidates(runtime::ReferenceHost& host, const std::string& name) {
    std::vector<double> out;
    Ref<VarType> t = host.variable(name)->Type();
    if (static_cast<VarKind>(t->Kind()) != VarKind::Enumerated) return out;
    for (const Ref<EnumValue>& e : t->EnumValues()) out.push_back(e->Value());
    return out;
}

void search(runtime::ReferenceHost& host, const std::string& name, RuleExplanation& out);

}  // namespace

RuleExplanation explain_handling(runtime::ReferenceHost& host, const std::string& name) {
    RuleExplanation out;
    Evaluation now = evaluate(host, name);
    out.permitted = now.permitted;
    out.inputs = now.read;
    if (now.permitted) return out;
    search(host, name, out);
    host.recompute_variable(name);  // the item as the host's own values make it again
    out.permitted = now.permitted;
    return out;
}

namespace {

void search(runtime::ReferenceHost& host, const std::string& name, RuleExplanation& out) {
    Restore restore(host);
    // Change one enumerated input at a time, keeping a change that lets the rule read further (it
    // got past that condition) or permits the write; the code itself is never tried.
    std::vector<std::pair<std::string, double>> chosen;
    std::set<std::string> tried;
    for (bool progress = true; progress && !out.permitted;) {
        progress = false;
        Evaluation base = evaluate(host, name);
        for (const std::string& in : base.read) {
            if (in == kCodeVariable || tried.count(in) != 0) continue;
            const Variant original = host.value(in);
            const double current = original.as_double();
            for (double c : candidates(host, in)) {
                if (c == current) continue;
                restore.keep(in);
                host.set_value(in, like(original, c));
                Evaluation after = evaluate(host, name);
                const bool ok = after.permitted;
                if (ok || after.read.size() > base.read.size()) {
                    tried.insert(in);
                    chosen.emplace_back(in, c);
                    for (const std::string& r : after.read)
                        if (std::find(out.inputs.begin(), out.inputs.end(), r) == out.inputs.end()) out.inputs.push_back(r);
                    out.permitted = ok;
                    progress = true;
                    break;
                }
                host.set_value(in, original);
            }
            if (progress) break;
            tried.insert(in);
        }
    }
    out.needed = chosen;
    // Still refused with every other condition met, and the rule reads the code: the level is missing.
    out.needs_access = !out.permitted && std::find(out.inputs.begin(), out.inputs.end(), kCodeVariable) != out.inputs.end();
}

}  // namespace

AccessLevel access_level(runtime::ReferenceHost& host) {
    auto opens = [&](const char* probe) {
        if (!host.is_registered(probe, ItemKind::Variable)) return false;
        RuleExplanation e = explain_handling(host, probe);
        // Opened by the code in force when nothing but other settings stands in the way.
        return e.permitted || !e.needs_access;
    };
    if (opens(kSecondLevelProbe)) return AccessLevel::Second;
    if (opens(kFirstLevelProbe)) return AccessLevel::First;
    return AccessLevel::Locked;
}

const char* access_level_text(AccessLevel level) {
    switch (level) {
        case AccessLevel::Locked: return "locked";
        case AccessLevel::First: return "first level";
        case AccessLevel::Second: return "second level";
    }
    return "locked";
}

std::string refusal_text(Presenter& p, const std::string& name) {
    runtime::ReferenceHost& host = p.host();
    RuleExplanation e = explain_handling(host, name);
    if (e.permitted) return {};
    const RulePhrase* phrase = nullptr;
    for (const RulePhrase& r : kPhrases)
        if (name.rfind(r.prefix, 0) == 0) phrase = &r;
    std::string what = phrase ? std::string(phrase->what) : trimmed(p.label(name));
    std::string needs;
    if (e.needs_access) {
        const AccessLevel level = phrase ? phrase->level : AccessLevel::First;
        needs += std::string(" at the ") + (level == AccessLevel::Second ? "second" : "first") + " access level";
    }
    std::string now;
    if (e.needs_access) now = access_level_text(access_level(host));
    for (const auto& [input, value] : e.needed) {
        Ref<VarType> t = host.variable(input)->Type();
        Ref<EnumValue> ev = t->GetEnumValue(static_cast<std::int32_t>(value));
        const std::string want = ev ? trimmed(p.text(ev->Description())) : std::to_string(value);
        needs += std::string(needs.empty() ? " only" : "") + " with " + trimmed(p.label(input)) + " \"" + want + "\"";
        now += (now.empty() ? "" : ", ") + std::string("\"") + trimmed(p.value(input)) + "\"";
    }
    if (needs.empty() && e.inputs.empty()) {
        // A rule that reads nothing: the module never lets it be written.
        std::string instead;
        for (const probe::WrittenAs& w : probe::kWrittenAs)
            if (name == w.shown && host.is_registered(w.written, ItemKind::Variable))
                instead = "; write " + std::string(w.written) + " instead";
        return "cannot write " + name + ": it is read-only (the device shows it; its handling never permits writing)" +
               instead;
    }
    if (needs.empty()) {
        std::string inputs;
        for (const std::string& in : e.inputs)
            if (in != kCodeVariable) inputs += (inputs.empty() ? "" : ", ") + trimmed(p.label(in)) + " \"" + trimmed(p.value(in)) + "\"";
        return "cannot write " + name + ": its handling does not permit writing now" +
               (inputs.empty() ? std::string() : " (it depends on " + inputs + ")");
    }
    return "cannot write " + name + ": " + what + " can be written" + needs + (now.empty() ? "" : " (now: " + now + ")");
}

}  // namespace ddc::tool
