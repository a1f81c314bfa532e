#include "tools/cmd_run.h"

#include <charconv>
#include <iostream>
#include <sstream>

#include "host/text.h"

namespace ddc::tool {

namespace {

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.push_back(std::move(item));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

int command_number(const std::string& text) {
    int n = -1;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || p != text.data() + text.size() || n < 0 || n > 65535)
        throw UsageError("run: '" + text + "' is not a command number");
    return n;
}

Json value_json(const runtime::TraceValue& v) {
    return std::visit([](const auto& x) { return Json(x); }, v);
}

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
    if (c.in_abort) {
        j["in_abort"] = *c.in_abort;
        Json calls = Json::array();
        for (const auto& n : c.calls) calls.push_back(call_json(n));
        j["calls"] = std::move(calls);
    }
    return j;
}

std::string value_text(const runtime::TraceValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                std::string s = "[";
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

void print_calls(std::ostream& out, const std::vector<runtime::TraceCall>& calls, int depth) {
    for (const auto& c : calls) {
        out << std::string(2 * static_cast<std::size_t>(depth + 1), ' ') << c.op << '(';
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            const bool quoted = std::holds_alternative<std::string>(c.args[i]) &&
                                std::get<std::string>(c.args[i]) != runtime::kMaskedText;
            out << (i ? ", " : "") << (quoted ? "\"" : "") << value_text(c.args[i]) << (quoted ? "\"" : "");
        }
        out << ')';
        if (c.result) out << " -> " << value_text(*c.result);
        if (c.aborted) out << (*c.aborted ? " -> aborted" : " -> ok") << " (status " << c.status.value_or(0) << ')';
        if (c.in_abort) out << (*c.in_abort ? " [in abort]" : "");
        out << '\n';
        print_calls(out, c.calls, depth + 1);
    }
}

std::string variant_text(const host::Variant& v) {
    if (v.is_string()) return '"' + host::u8(v.as_string()) + '"';
    std::ostringstream os;
    os << v.as_double();
    return os.str();
}

}  // namespace

RunOptions parse_run_options(const std::vector<std::string>& args, bool json_default) {
    RunOptions o;
    o.json = json_default;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--trace") o.trace = true;
        else if (a == "--json") o.json = true;
        else if (a == "--in-abort") o.in_abort = true;
        else if (auto v = take_value(args, i, "--set")) o.sets.push_back(parse_assignment(*v));
        else if (auto v2 = take_value(args, i, "--abort-on")) {
            for (const auto& n : split_list(*v2)) o.abort_on.insert(command_number(n));
        } else if (auto v3 = take_value(args, i, "--abort-methods")) {
            for (auto& n : split_list(*v3)) o.abort_methods.push_back(std::move(n));
        } else if (auto v4 = take_value(args, i, "--device")) o.device = *v4;
        else if (!a.empty() && a[0] == '-') throw UsageError("run: unknown option '" + a + "'");
        else if (o.method.empty()) o.method = a;
        else throw UsageError("run: only one method can be run, got '" + o.method + "' and '" + a + "'");
    }
    if (o.method.empty()) throw UsageError("run: which method? usage: ddtool run METHOD [--trace] [--json]");
    return o;
}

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
        vals[v.name] = v.masked ? Json(std::string(runtime::kMaskedText)) : variant_json(v.value);
    }
    doc["values"] = std::move(vals);
    return doc;
}

int run_method(runtime::ReferenceHost& host, const RunOptions& options, std::ostream& out, std::ostream& err,
               std::shared_ptr<runtime::CommandSender> sender) {
    if (!host.is_registered(options.method, host::ItemKind::Method)) {
        const std::string hint = suggest(options.method, host.registered(host::ItemKind::Method));
        err << "ddtool: unknown method '" << options.method << "'"
            << (hint.empty() ? "" : "; did you mean '" + hint + "'?") << '\n';
        return 2;
    }
    apply_sets(host, options.sets);
    if (!sender) sender = std::make_shared<runtime::DevicelessSender>(options.abort_on);
    runtime::MethodRuntime rt(host, std::move(sender));
    rt.set_abort_methods(options.abort_methods);

    std::string failure;
    host::Bool16 in_abort = options.in_abort ? host::kTrue : host::kFalse;
    try {
        rt.run(options.method, in_abort);
    } catch (const host::HostError& e) {
        failure = e.source() + ": " + e.what();
    }

    if (options.json) {
        Json doc = run_document(options, rt.trace(), rt.assigned_values());
        if (!failure.empty()) doc["error"] = failure;
        out << doc.dump(2) << '\n';
    } else {
        out << options.method << (options.in_abort ? " (in abort)" : "") << '\n';
        if (options.trace) print_calls(out, rt.trace(), 0);
        const auto values = rt.assigned_values();
        if (!values.empty()) out << "values:\n";
        for (const auto& v : values)
            out << "  " << v.name << " = " << (v.masked ? std::string(runtime::kMaskedText) : variant_text(v.value))
                << '\n';
        if (!rt.unit_table().empty()) out << "unit table: " << rt.unit_table().size() << " entries\n";
    }
    if (!failure.empty()) {
        err << "ddtool: run " << options.method << " failed: " << failure << '\n';
        return 1;
    }
    return 0;
}

int cmd_run(const GlobalOptions& g, std::vector<std::string>& args) {
    RunOptions options = parse_run_options(args, g.json);
    if (!options.device && g.device) options.device = g.device;
    // run works without a device unless one is asked for; the device link is not part of this tool yet.
    if (options.device) throw UsageError("run: --device is not supported yet; run works without a device");
    auto host = open_host(g);
    return run_method(*host, options, std::cout, std::cerr);
}

}  // namespace ddc::tool
