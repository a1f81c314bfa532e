/*
 * Implements ddtool compare: it loads one or two data sets, refuses any that belongs to another
 * device than the loaded description or the connected device, and compares their settings (and
 * readings with --all) through ops::compare. The differences are printed as a table or as JSON.
 * With --device the second side is a fresh upload from the device, and entries it could not read
 * are marked missing. define_compare binds the parsed options into a Runner that reads them only
 * after CLI11 has filled them in.
 */
#include "tools/cmd_compare.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "ops/compare.h"
#include "ops/ownership.h"
#include "runtime/data_set.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "runtime/transfer_steps.h"
#include "tools/colour.h"
#include "tools/data_files.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/texts.h"

namespace ddc::tool {

namespace {

// Filled by CLI11 while parsing; files holds one or two operands.
struct CompareArgs {
    std::vector<std::string> files;
    bool all = false;
};

// Exit status is kExitOk only when nothing differs and kExitFailed when anything does, including
// an entry missing on one side.
int run_compare(const GlobalOptions& g, const CompareArgs& a) {
    const bool with_device = g.device.has_value();
    // The count is checked here and not only by expected(1, 2), because the right count depends on
    // whether --device was given.
    if (a.files.size() != (with_device ? 1u : 2u))
        throw UsageError(with_device ? "compare: give one data set to compare with the device"
                                     : "compare: give two data sets (or one and --device)");
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    runtime::DataSet first = load_for(*host, a.files[0], "compare");
    runtime::DataSet second;
    std::string second_name;
    // Whose each file is: one of another device is refused, as download refuses it.
    auto refuse_other_device = [&](const runtime::DeviceIdentity& reference, bool is_unit, const runtime::DataSet& data,
                                   const std::string& file) {
        const ops::Ownership own = ops::ownership(reference, data.device, is_unit);
        if (own.match == ops::OwnerMatch::OtherDevice)
            throw ToolError("compare: " + file + ": " + own.problem + "; its entries would be read through the wrong description");
    };
    // When the host reports a module identity, the first file is checked against the loaded
    // description with is_unit false.
    if (auto module = module_identity(*host)) {
        runtime::DeviceIdentity described;
        described.manufacturer_id = module->manufacturer;
        described.device_type = module->device_type;
        described.device_revision = module->device_revision;
        refuse_other_device(described, false, first, a.files[0]);
    }
    if (with_device) {
        auto device = open_session(g, *host);
        // Against the connected device, the same file is checked again, this time with is_unit
        // true.
        refuse_other_device(runtime::identity_of(*host), true, first, a.files[0]);
        runtime::UploadReport report = device->session().upload();
        for (const runtime::Skipped& s : report.failed) print_error("compare: " + s.name + " not read: " + s.reason);
        second = device->session().snapshot();
        // Entries the upload failed to read are marked missing, so they compare as missing rather
        // than by whatever the snapshot holds for them.
        for (const runtime::Skipped& s : report.failed) second.mark_missing(s.name);
        second_name = "device";
    } else {
        second = load_for(*host, a.files[1], "compare");
        second_name = a.files[1];
        // Without a device, the second file is judged against the first file's identity.
        refuse_other_device(first.device, false, second, a.files[1]);
    }
    // Two units of the same type compare, named as such.
    const ops::Ownership units = ops::ownership(second.device, first.device, true);
    // Two units of one type are only noted, on standard error and only outside JSON; the JSON
    // document carries the note as other_unit instead.
    if (units.match == ops::OwnerMatch::OtherUnit && !g.json)
        print_error("compare: note: " + a.files[0] + ": " + units.problem + " (" + second_name + ")");
    // The callback gives ops::compare each name's shown text with its unit, as the presenter
    // renders it.
    const ops::Comparison cmp = ops::compare(*host, first, second, {.with_readings = a.all},
                                             [&](const std::string& name) { return trimmed(p.value_with_unit(name)); });
    struct Row {
        std::string name, label, a, b;
    };
    std::vector<Row> rows;
    for (const ops::Difference& d : cmp.differences)
        rows.push_back({d.name, trimmed(p.label(d.name)), d.first.value ? d.first.shown : "(missing)",
                        d.second.value ? d.second.shown : "(missing)"});
    if (g.json) {
        Json out = Json::array();
        for (const ops::Difference& d : cmp.differences) {
            auto side = [](const ops::ComparedSide& s) {
                if (!s.value) return Json(nullptr);
                return Json{{"value", variant_json(*s.value)}, {"shown", s.shown}};
            };
            out.push_back({{"name", d.name}, {"label", trimmed(p.label(d.name))}, {"first", side(d.first)},
                           {"second", side(d.second)}});
        }
        // equal is true exactly when there are no differences.
        Json doc{{"first", a.files[0]}, {"second", second_name}, {"equal", rows.empty()}, {"differences", out}};
        if (units.match == ops::OwnerMatch::OtherUnit) doc["other_unit"] = units.problem;
        std::cout << doc.dump(2) << '\n';
    } else if (rows.empty()) {
        std::cout << "no differences in " << (a.all ? "settings or readings" : "settings") << '\n';
    } else {
        // Each column width starts at its header's width and grows to its longest cell, plus two
        // spaces; with a longest label of 12 the label column is 14 wide. The last column is left
        // unpadded.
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
    // expected(1, 2) lets CLI11 accept one or two operands; run_compare decides which count is
    // right.
    app.add_option("FILE", a->files, "two data sets, or one with --device")->expected(1, 2);
    app.add_flag("--all", a->all, "also compare readings (measured values, which change by themselves)");
    // The arguments live in a shared_ptr kept by the runner; g is captured by reference and must
    // outlive it.
    return [&g, a] { return run_compare(g, *a); };
}

}  // namespace ddc::tool
