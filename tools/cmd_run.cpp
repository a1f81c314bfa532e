/*
 * Runs one named method body on a reference host and reports what it did, either as indented text
 * or as one JSON document. define_run collects the command-line options into shared storage and
 * returns a runner that merges the --abort-on list and calls run_run. run_run picks the command
 * sender: a deviceless one whose outcomes come from --abort-on, or the HART sender of an opened
 * device session. It then hands off to run_method, which checks that the method is registered,
 * applies the --set assignments, and runs the body. Host errors become a failure text, so the
 * trace and the assigned values are still printed before a non-zero status.
 */
#include "tools/cmd_run.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>
#include <sstream>

#include "host/text.h"
#include "runtime/hart_sender.h"
#include "tools/assignments.h"
#include "tools/cli_docs.h"
#include "tools/device.h"
#include "tools/present.h"

namespace ddc::tool {

namespace {

// Builds the JSON value directly from whichever alternative the trace value holds.
Json value_json(const runtime::TraceValue& v) {
    return std::visit([](const auto& x) { return Json(x); }, v);
}

// Builds one call's object, leaving out args, result, aborted and status whenever they are absent.
Json call_json(const runtime::TraceCall& c) {
    Json j;
    j["op"] = c.op;
    if (!c.args.empty()) {
        Json args = Json::array();
        for (const auto& a : c.args) args.push_back(value_json(a));
        j["args"] = std::move(args);
    }
    if (c.result) j["result"] = value_json(*c.result);
    if (c.aborted) j["aborted"] = *c.aborted;
    if (c.status) j["status"] = *c.status;
    // Nested calls are written only when in_abort is present, each through this same function, so
    // the tree keeps its depth.
    if (c.in_abort) {
        j["in_abort"] = *c.in_abort;
        Json calls = Json::array();
        for (const auto& n : c.calls) calls.push_back(call_json(n));
        j["calls"] = std::move(calls);
    }
    return j;
}

// Booleans become true or false, strings stay as they are, and string lists become a bracketed
// list. Every other alternative goes through operator<<.
std::string value_text(const runtime::TraceValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                std::string s = "[";
                // A list holding x and y gives "[x, y]": the separator is added only before the
                // second and later items.
                for (std::size_t i = 0; i < x.size(); ++i) s += (i ? ", " : "") + x[i];
                return s + "]";
            } else {
                std::ostringstream os;
                os << x;
                return os.str();
            }
        },
        v);
}

// Indents by two spaces per level, starting at two, so depth 0 gets two spaces and depth 1 gets
// four. Each call's nested calls are printed right after it, one level deeper.
void print_calls(std::ostream& out, const std::vector<runtime::TraceCall>& calls, int depth) {
    for (const auto& c : calls) {
        out << std::string(2 * static_cast<std::size_t>(depth + 1), ' ') << c.op << '(';
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            // String arguments are quoted unless they equal the masked placeholder, so a hidden
            // access code shows as the bare kMaskedText.
            const bool quoted = std::holds_alternative<std::string>(c.args[i]) &&
                                std::get<std::string>(c.args[i]) != runtime::kMaskedText;
            out << (i ? ", " : "") << (quoted ? "\"" : "") << value_text(c.args[i]) << (quoted ? "\"" : "");
        }
        out << ')';
        if (c.result) out << " -> " << value_text(*c.result);
        // A call that records an abort outcome shows "aborted" or "ok", with its status, or 0 when
        // no status was recorded.
        if (c.aborted) out << (*c.aborted ? " -> aborted" : " -> ok") << " (status " << c.status.value_or(0) << ')';
        if (c.in_abort) out << (*c.in_abort ? " [in abort]" : "");
        out << '\n';
        print_calls(out, c.calls, depth + 1);
    }
}

// Strings are shown in double quotes after conversion by host::u8. Any other variant is printed as
// its double value.
std::string variant_text(const host::Variant& v) {
    if (v.is_string()) return '"' + host::u8(v.as_string()) + '"';
    std::ostringstream os;
    os << v.as_double();
    return os.str();
}

// With --reveal-codes the values of access codes come from the host, which holds them.
std::vector<runtime::AssignedValue> revealed(runtime::MethodRuntime& rt, const RunOptions& options) {
    std::vector<runtime::AssignedValue> values = rt.assigned_values();
    if (options.reveal_codes)
        for (runtime::AssignedValue& v : values)
            if (v.masked) v.value = rt.host().value(v.name);
    return values;
}

}  // namespace

// The document holds the method, the in_abort flag, every call through call_json, and the values
// keyed by name. run_method adds an "error" key afterwards when the run failed.
Json run_document(const RunOptions& options, const std::vector<runtime::TraceCall>& calls,
                  const std::vector<runtime::AssignedValue>& values) {
    Json doc;
    doc["method"] = options.method;
    doc["in_abort"] = options.in_abort;
    Json list = Json::array();
    for (const auto& c : calls) list.push_back(call_json(c));
    doc["calls"] = std::move(list);
    Json vals = Json::object();
    for (const auto& v : values) {
        // Access codes are never printed: the variable shows that it was assigned, not its value.
        vals[v.name] = v.masked && !options.reveal_codes ? Json(std::string(runtime::kMaskedText)) : variant_json(v.value);
    }
    doc["values"] = std::move(vals);
    return doc;
}

int run_method(runtime::ReferenceHost& host, const RunOptions& options, std::ostream& out, std::ostream& err,
               std::shared_ptr<runtime::CommandSender> sender) {
    // An unregistered method is a usage error with status 2, and the message suggests names from
    // the registered methods.
    if (!host.is_registered(options.method, host::ItemKind::Method)) {
        err << "ddtool: unknown method '" << excerpt(options.method) << "'"
            << did_you_mean(options.method, host.registered(host::ItemKind::Method)) << '\n';
        return 2;
    }
    {
        // The presenter lives only for this block. The --set assignments reach the host before the
        // runtime is built, so the body sees them.
        Presenter p(host, "en");
        apply_assignments(p, options.sets);
    }
    if (options.reveal_codes)
        err << "ddtool: warning: --reveal-codes prints access codes in the clear; keep this output to yourself\n";
    // A null sender means no device: the DevicelessSender answers every command, taking its
    // outcomes from abort_on.
    if (!sender) sender = std::make_shared<runtime::DevicelessSender>(options.abort_on);
    runtime::MethodRuntime rt(host, std::move(sender));
    rt.set_abort_methods(options.abort_methods);

    std::string failure;
    host::Bool16 in_abort = options.in_abort ? host::kTrue : host::kFalse;
    // Only HostError is caught here. Its source and message are kept so output is still produced;
    // any other exception leaves without printing.
    try {
        rt.run(options.method, in_abort);
    } catch (const host::HostError& e) {
        failure = e.source() + ": " + e.what();
    }

    if (options.json) {
        Json doc = run_document(options, rt.trace(), revealed(rt, options));
        if (!failure.empty()) doc["error"] = failure;
        out << doc.dump(2) << '\n';
    } else {
        out << options.method << (options.in_abort ? " (in abort)" : "") << '\n';
        if (options.trace) print_calls(out, rt.trace(), 0);
        const auto values = revealed(rt, options);
        if (!values.empty()) out << "values:\n";
        for (const auto& v : values)
            out << "  " << v.name << " = " << (v.masked && !options.reveal_codes ? std::string(runtime::kMaskedText) : variant_text(v.value))
                << '\n';
        // Only the size of the unit table is reported, and only when it has entries.
        if (!rt.unit_table().empty()) out << "unit table: " << rt.unit_table().size() << " entries\n";
    }
    if (!failure.empty()) {
        err << "ddtool: run " << options.method << " failed: " << failure << '\n';
        return 1;
    }
    return 0;
}

namespace {

int run_run(const GlobalOptions& g, RunOptions options) {
    // JSON output is on if either the subcommand's --json or the global --json asked for it.
    options.json = options.json || g.json;
    options.device = g.device;
    auto host = open_host(g);
    // run works without a device unless one is asked for; then the body's commands go over the link.
    if (!options.device) return run_method(*host, options, std::cout, std::cerr);
    // With a device the outcomes come from the device, so --abort-on is rejected rather than
    // ignored.
    if (!options.abort_on.empty())
        throw UsageError("run: --abort-on decides outcomes without a device; with --device the device does");
    auto device = open_session(g, *host);
    return run_method(*host, options, std::cout, std::cerr,
                      std::make_shared<runtime::HartCommandSender>(device->session().sender()));
}

}  // namespace

Runner define_run(CLI::App& app, const GlobalOptions& g) {
    // The options live behind shared pointers because the returned runner reads them after CLI11
    // has parsed into them.
    auto o = std::make_shared<RunOptions>();
    auto abort_on = std::make_shared<std::vector<int>>();
    require_operand(app.add_option("METHOD", o->method, "the method to run"),
                    "run: which method? usage: ddtool run METHOD [--trace] [--json]");
    app.add_flag("--trace", o->trace, "list the host calls the body made");
    app.add_flag("--reveal-codes", o->reveal_codes, "show access codes in the clear (warns on standard error)");
    app.add_flag("--in-abort", o->in_abort, "run as an abort method");
    // Parsed as comma-separated numbers from 0 to 65535 into a vector. The runner merges them into
    // a set, so --abort-on 3,3,5 gives {3, 5}.
    app.add_option("--abort-on", *abort_on, "commands whose outcome is 'aborted' (without a device only)")
        ->type_name("N[,N]")
        ->delimiter(',')
        ->check(CLI::Range(0, 65535));
    app.add_option("--abort-methods", o->abort_methods, "what AbortMethods returns")
        ->type_name("NAME[,NAME]")
        ->delimiter(',');
    add_set_option(app, o->sets);
    // g is captured by reference, so the GlobalOptions must outlive the runner.
    return [&g, o, abort_on] {
        RunOptions options = *o;
        options.abort_on.insert(abort_on->begin(), abort_on->end());
        return run_run(g, options);
    };
}

}  // namespace ddc::tool
