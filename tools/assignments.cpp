/*
 * Turns typed NAME=VALUE assignments into host values. split_assignment cuts the text at the first
 * '=', and resolve_variable maps the typed name to a registered variable name. apply_assignments
 * then parses each value through what_if_value, which loosens enumerated types, coerces it by the
 * variable's value type and stores it in the host. After the loop, the host's computed attributes
 * for variables and menus are dropped. add_set_option declares the repeatable --set option that
 * gathers the raw strings.
 */
#include "tools/assignments.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>

#include "runtime/method_context.h"
#include "runtime/session_types.h"
#include "runtime/wire_values.h"
#include "tools/cli.h"
#include "tools/texts.h"

namespace ddc::tool {
using namespace ddc::host;
}

namespace ddc::tool {

namespace {

// --set is the what-if tool: a code the variable's type can hold is taken whether or not it is one of
// the listed values (devices report unlisted ones and the rules say what happens with them), with a
// note; write stays strict.
host::Variant what_if_value(Presenter& p, const std::string& name, const std::string& text) {
    // Only a failed strict parse reaches the lenient path. For a variable whose type is neither
    // enumerated nor bit-enumerated, the original ToolError is rethrown unchanged.
    try {
        return p.parse(name, text);
    } catch (const ToolError&) {
        Ref<host::VarType> t = p.host().variable(name)->Type();
        const auto kind = static_cast<host::VarTypeCode>(t->Kind());
        if (kind != host::VarTypeCode::Enumerated && kind != host::VarTypeCode::BitEnumerated) throw;
        std::int32_t code = 0;
        // from_chars must consume the whole text and give a non-negative number. '5' yields code
        // 5, while '5x', '-1', a label or a value beyond int32 range rethrows the parse error.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
        if (ec != std::errc() || end != text.data() + text.size() || code < 0) throw;
        std::cerr << "ddtool: note: --set " << name << "=" << code << ": not one of its listed values; taken as it is\n";
        // The code becomes a four-byte integer variant here; apply_assignments still passes it
        // through coerce_value before it is stored.
        return host::Variant::i4(code);
    }
}

}  // namespace

Assignment split_assignment(const std::string& typed, const std::string& what) {
    // The first '=' splits, so 'a=b=c' gives name 'a' and text 'b=c'. An empty text after '=' is
    // accepted; only a missing '=' or an empty name, as in '=5', is a usage error.
    auto eq = typed.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(what + ": expected NAME=VALUE, not '" + excerpt(typed) + "'");
    return {typed.substr(0, eq), typed.substr(eq + 1)};
}

std::string resolve_variable(Presenter& p, const std::string& typed) {
    runtime::ReferenceHost& host = p.host();
    // An exact registered name is taken before any label is compared, so a label equal to another
    // variable's name never shadows that name.
    if (host.is_registered(typed, host::ItemKind::Variable)) return typed;
    const std::vector<std::string> names = host.registered(host::ItemKind::Variable);
    std::vector<std::string> by_label;
    const std::string want = lower_ascii(typed);
    for (const std::string& n : names) {
        Ref<host::Variable> v = host.variable(n);
        if (!v->HasLabel()) continue;
        const std::string multi = host::u8(v->Label());
        // A variable is added at most once even when both its chosen-language and English labels
        // match, since each name is pushed in a single test.
        if (lower_ascii(localized(multi, p.lang())) == want || lower_ascii(localized(multi, "en")) == want) by_label.push_back(n);
    }
    if (by_label.size() == 1) return by_label.front();
    if (by_label.size() > 1) {
        std::string list;
        for (const std::string& n : by_label) list += (list.empty() ? "" : ", ") + n;
        throw UsageError("the label '" + excerpt(typed) + "' belongs to " + std::to_string(by_label.size()) +
                         " variables: " + list + "; give the name");
    }
    // With no name and no label matching, the suggestions come from variable names only, never
    // from labels.
    throw UsageError("no variable named '" + excerpt(typed) + "'" + did_you_mean(typed, names));
}

void apply_assignments(Presenter& p, const std::vector<std::string>& typed) {
    for (const std::string& t : typed) {
        Assignment a = split_assignment(t, "--set");
        // Resolution errors are already UsageErrors and leave outside the try below unchanged.
        const std::string name = resolve_variable(p, a.name);
        try {
            const host::Variant parsed = what_if_value(p, name, a.text);
            // The same check every value bound for the device passes (write, download, the browser).
            const hart::ValueType type = runtime::value_type_of(*p.host().variable(name)->Type());
            p.host().set_value(name, runtime::coerce_value(type, parsed, name, p.host().is_secret(name)));
        } catch (const ToolError& e) {
            // Both ToolError and SessionError become UsageError, so a value the variable cannot
            // take ends with exit status 2 rather than 1.
            throw UsageError(std::string("--set: ") + e.what());
        } catch (const runtime::SessionError& e) {
            throw UsageError(std::string("--set: ") + e.what());
        }
    }
    // Attributes computed while the values were given follow all of them, whatever their order.
    if (!typed.empty()) {
        p.host().forget_computed(host::ItemKind::Variable);
        p.host().forget_computed(host::ItemKind::Menu);
    }
}

}  // namespace ddc::tool

namespace ddc::tool {

// allow_extra_args(false) makes each --set take exactly one NAME=VALUE, so a following word is not
// swallowed. take_all keeps the values of every --set given.
void add_set_option(CLI::App& app, std::vector<std::string>& sets) {
    app.add_option("--set", sets, "give a variable a host value first (a name or unique label, and a value as 'write' takes it)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->take_all();
}

}  // namespace ddc::tool
