#include "tools/cmd_compare.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <set>

#include "runtime/data_set.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "tools/colour.h"
#include "tools/data_files.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/texts.h"

namespace ddc::tool {

namespace {

struct CompareArgs {
    std::vector<std::string> files;
    bool all = false;
};

// One side's entry as a person reads it: shown with its unit, by the host's own presentation of
// that side's values (so both sides use the same labels and unit texts).
struct Side {
    std::map<std::string, std::string> shown;
    std::map<std::string, host::Variant> raw;
};

Side present_side(runtime::ReferenceHost& host, Presenter& p, const runtime::DataSet& data) {
    apply_data_set(host, data);
    Side s;
    for (const auto& [name, value] : data.values) {
        if (!host.is_registered(name, host::ItemKind::Variable)) continue;
        s.raw[name] = value;
        s.shown[name] = trimmed(p.value_with_unit(name));
    }
    return s;
}

int run_compare(const GlobalOptions& g, const CompareArgs& a) {
    const bool with_device = g.device.has_value();
    if (a.files.size() != (with_device ? 1u : 2u))
        throw UsageError(with_device ? "compare: give one data set to compare with the device"
                                     : "compare: give two data sets (or one and --device)");
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    runtime::DataSet first = load_for(*host, a.files[0], "compare");
    runtime::DataSet second;
    std::string second_name;
    if (with_device) {
        auto device = open_session(g, *host);
        runtime::UploadReport report = device->session().upload();
        for (const runtime::Skipped& s : report.failed) print_error("compare: " + s.name + " not read: " + s.reason);
        second = device->session().snapshot();
        for (const runtime::Skipped& s : report.failed) second.mark_missing(s.name);
        second_name = "device";
    } else {
        second = load_for(*host, a.files[1], "compare");
        second_name = a.files[1];
    }
    // Readings (what the list marks read-only) change by themselves; only settings count unless asked.
    std::set<std::string> readings;
    std::vector<std::string> order;
    for (const runtime::TransferEntry& e : runtime::transfer_list(*host)) {
        if (e.read_only) readings.insert(e.name);
        order.push_back(e.name);
    }
    Side left = present_side(*host, p, first), right = present_side(*host, p, second);
    std::set<std::string> listed(order.begin(), order.end());
    for (const Side* s : {&left, &right})
        for (const auto& [name, v] : s->raw)
            if (listed.insert(name).second) order.push_back(name);

    struct Row {
        std::string name, label, a, b;
    };
    std::vector<Row> rows;
    for (const std::string& name : order) {
        if (!a.all && readings.count(name) != 0) continue;
        auto l = left.raw.find(name), r = right.raw.find(name);
        if (l == left.raw.end() && r == right.raw.end()) continue;
        if (l != left.raw.end() && r != right.raw.end() && same_value(l->second, r->second)) continue;
        rows.push_back({name, trimmed(p.label(name)), l == left.raw.end() ? "(missing)" : left.shown[name],
                        r == right.raw.end() ? "(missing)" : right.shown[name]});
    }
    if (g.json) {
        Json out = Json::array();
        for (const Row& r : rows) {
            auto side = [&](const Side& s) {
                auto it = s.raw.find(r.name);
                if (it == s.raw.end()) return Json(nullptr);
                return Json{{"value", variant_json(it->second)}, {"shown", s.shown.at(r.name)}};
            };
            out.push_back({{"name", r.name}, {"label", r.label}, {"first", side(left)}, {"second", side(right)}});
        }
        std::cout << Json{{"first", a.files[0]}, {"second", second_name}, {"equal", rows.empty()}, {"differences", out}}.dump(2)
                  << '\n';
    } else if (rows.empty()) {
        std::cout << "no differences in " << (a.all ? "settings or readings" : "settings") << '\n';
    } else {
        std::size_t lw = std::string("label").size(), nw = std::string("name").size(), aw = a.files[0].size();
        for (const Row& r : rows) {
            lw = std::max(lw, display_width(r.label));
            nw = std::max(nw, r.name.size());
            aw = std::max(aw, display_width(r.a));
        }
        std::cout << pad_to("label", lw + 2) << pad_to("name", nw + 2) << pad_to(a.files[0], aw + 2) << second_name << '\n';
        for (const Row& r : rows)
            std::cout << pad_to(r.label, lw + 2) << pad_to(r.name, nw + 2) << pad_to(r.a, aw + 2) << r.b << '\n';
    }
    return rows.empty() ? kExitOk : kExitFailed;
}

}  // namespace

Runner define_compare(CLI::App& app, const GlobalOptions& g) {
    auto a = std::make_shared<CompareArgs>();
    app.add_option("FILE", a->files, "two data sets, or one with --device")->expected(1, 2);
    app.add_flag("--all", a->all, "also compare readings (entries the up/download list marks read-only)");
    return [&g, a] { return run_compare(g, *a); };
}

}  // namespace ddc::tool
