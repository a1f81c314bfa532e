#include "tools/assignments.h"

#include <CLI/CLI.hpp>

#include "runtime/method_context.h"
#include "runtime/session_types.h"
#include "runtime/wire_values.h"
#include "tools/cli.h"
#include "tools/texts.h"

namespace ddc::tool {
using namespace ddc::host;
}

namespace ddc::tool {

Assignment split_assignment(const std::string& typed, const std::string& what) {
    auto eq = typed.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(what + ": expected NAME=VALUE, not '" + excerpt(typed) + "'");
    return {typed.substr(0, eq), typed.substr(eq + 1)};
}

std::string resolve_variable(Presenter& p, const std::string& typed) {
    runtime::ReferenceHost& host = p.host();
    if (host.is_registered(typed, host::ItemKind::Variable)) return typed;
    const std::vector<std::string> names = host.registered(host::ItemKind::Variable);
    std::vector<std::string> by_label;
    const std::string want = lower_ascii(typed);
    for (const std::string& n : names) {
        Ref<host::Variable> v = host.variable(n);
        if (!v->HasLabel()) continue;
        const std::string multi = host::u8(v->Label());
        if (lower_ascii(localized(multi, p.lang())) == want || lower_ascii(localized(multi, "en")) == want) by_label.push_back(n);
    }
    if (by_label.size() == 1) return by_label.front();
    if (by_label.size() > 1) {
        std::string list;
        for (const std::string& n : by_label) list += (list.empty() ? "" : ", ") + n;
        throw UsageError("the label '" + excerpt(typed) + "' belongs to " + std::to_string(by_label.size()) +
                         " variables: " + list + "; give the name");
    }
    throw UsageError("no variable named '" + excerpt(typed) + "'" + did_you_mean(typed, names));
}

void apply_assignments(Presenter& p, const std::vector<std::string>& typed) {
    for (const std::string& t : typed) {
        Assignment a = split_assignment(t, "--set");
        const std::string name = resolve_variable(p, a.name);
        try {
            const host::Variant parsed = p.parse(name, a.text);
            // The same check every value bound for the device passes (write, download, the browser).
            const hart::ValueType type = runtime::value_type_of(*p.host().variable(name)->Type());
            p.host().set_value(name, runtime::coerce_value(type, parsed, name, p.host().is_secret(name)));
        } catch (const ToolError& e) {
            throw UsageError(std::string("--set: ") + e.what());
        } catch (const runtime::EngineError& e) {
            throw UsageError(std::string("--set: ") + e.what());
        }
    }
}

}  // namespace ddc::tool

namespace ddc::tool {

void add_set_option(CLI::App& app, std::vector<std::string>& sets) {
    app.add_option("--set", sets, "give a variable a host value first (a name or unique label, and a value as 'write' takes it)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->take_all();
}

}  // namespace ddc::tool
