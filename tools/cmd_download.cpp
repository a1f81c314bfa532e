#include "tools/cmd_device.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>

#include "runtime/data_set.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "support/atomic_file.h"
#include "tools/assignments.h"
#include "tools/cli_docs.h"
#include "tools/colour.h"
#include "tools/data_files.h"
#include "tools/device.h"
#include "tools/device_commands.h"
#include "tools/host_session.h"
#include "tools/item_kinds.h"
#include "tools/present.h"
#include "tools/refusal.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

struct DownloadArgs {
    std::string file;
    bool verify = false, allow_incomplete = false, plan = false, partial = false;
};

// Class flag of the measured values: they change by themselves, so a difference is no loss.
constexpr std::int32_t kMeasuredValueClass = 9;

bool is_measured_value(runtime::ReferenceHost& host, const std::string& name) {
    host::Ref<host::ClassFlags> flags = host.variable(name)->Class();
    return flags && flags->GetBit(kMeasuredValueClass) != host::kFalse;
}

// Settings in the file that the download never writes (the list marks them read-only) and that the
// device holds differently: the file's value is not restored. Read from the device to know.
std::vector<std::string> not_restored(Device& device, Presenter& p, const runtime::DataSet& data,
                                      const runtime::DownloadReport& report) {
    std::vector<std::string> out;
    for (const runtime::Skipped& s : report.read_only) {
        const host::Variant* want = data.find(s.name);
        if (want == nullptr || !p.host().is_registered(s.name, host::ItemKind::Variable) ||
            is_measured_value(p.host(), s.name))
            continue;
        // Entries not valid now (another element selected) hold no setting of the device now.
        if (!p.host().variable_validity(s.name)) continue;
        try {
            if (same_value(device.session().read(s.name), *want)) continue;
        } catch (const runtime::EngineError&) {
            // Not readable now: unknown whether it differs, so it counts as not restored.
        }
        out.push_back(s.name);
    }
    return out;
}

// Reads back every entry written: the names whose device value is not the file's, and those that
// cannot be read back now (valid only with another element selected, or the read failed).
struct Verification {
    std::vector<std::string> mismatched, unverified;
};
Verification verify_written(Device& device, const runtime::DataSet& data, const runtime::DownloadReport& report) {
    Verification out;
    for (const std::string& name : report.written) {
        const host::Variant* want = data.find(name);
        if (want == nullptr) continue;
        if (!device.session().host().variable_validity(name)) {
            out.unverified.push_back(name);
            continue;
        }
        try {
            if (!same_value(device.session().read(name), *want)) out.mismatched.push_back(name);
        } catch (const runtime::EngineError&) {
            out.unverified.push_back(name);
        }
    }
    return out;
}

int run_download(const GlobalOptions& g, const DownloadArgs& a) {
    const bool json = g.json;
    auto host = open_host(g);
    runtime::DataSet data = load_for(*host, a.file, "download");
    try {
        runtime::check_data_set_complete(data, a.file, a.allow_incomplete);
    } catch (const runtime::EngineError& e) {
        throw ToolError(std::string("download: ") + e.what() + " (--allow-incomplete downloads what it has)");
    }
    auto device = open_session(g, *host);
    if (a.plan) {
        const runtime::DownloadPlan plan = device->session().plan_download(data, {.partial = a.partial});
        return print_plan(g, "download", plan.estimate, plan.outcome.written.size());
    }
    runtime::DownloadReport report;
    const auto start = std::chrono::steady_clock::now();
    {
        ProgressBar bar("download");
        report = device->session().download(data, bar.callback(), {.partial = a.partial});
    }
    const double elapsed = seconds_since(start);
    Presenter p(*host, g.lang);
    // What the file holds is shown as the file has it; the device's value after a read.
    // Shown by the host's presentation of the file's value (the file's own texts may be stale).
    auto file_value = [&](const std::string& name) {
        const host::Variant* v = data.find(name);
        if (v == nullptr || !host->is_registered(name, host::ItemKind::Variable)) return std::string("?");
        const host::Variant held = host->value(name);
        host->set_value(name, *v);
        std::string out = trimmed(p.value_with_unit(name));
        host->set_value(name, held);
        return out;
    };
    const std::vector<std::string> lost = not_restored(*device, p, data, report);
    const Verification checked = a.verify ? verify_written(*device, data, report) : Verification{};
    const std::vector<std::string>& mismatched = checked.mismatched;
    if (json) {
        auto skipped = [](const std::vector<runtime::Skipped>& list) {
            Json out = Json::array();
            for (const runtime::Skipped& s : list) out.push_back({{"name", s.name}, {"reason", s.reason}});
            return out;
        };
        Json doc;
        doc["completed"] = report.completed;
        doc["stopped"] = report.stopped;
        doc["written"] = report.written;
        doc["not_written"] = skipped(report.not_written);
        doc["uncertain"] = skipped(report.uncertain);
        doc["unchanged"] = report.unchanged;
        doc["read_only"] = skipped(report.read_only);
        Json nr = Json::array();
        for (const std::string& n : lost) {
            Json e = entry_json(p, n);
            e["file_shown"] = file_value(n);
            nr.push_back(e);
        }
        doc["not_restored"] = nr;
        if (a.verify) doc["verify"] = {{"mismatched", mismatched}, {"not_read_back", checked.unverified}};
        doc["transactions"] = report.transactions;
        doc["wire_seconds"] = report.wire.fsk_seconds();
        doc["elapsed_seconds"] = elapsed;
        std::cout << doc.dump(2) << '\n';
    }
    for (const runtime::Skipped& s : report.not_written) {
        // A rule explains only an entry its validity kept back; other reasons are the download's own.
        std::string why = s.reason;
        if (s.reason == "not valid (validity)" && host->is_registered(s.name, host::ItemKind::Variable))
            if (std::string explained = refusal_text(p, s.name); !explained.empty()) why = explained;
        std::cerr << paint("ddtool: download: " + s.name + " not written: " + why, Tone::Refused, STDERR_FILENO) << '\n';
    }
    for (const runtime::Skipped& s : report.uncertain)
        std::cerr << paint("ddtool: download: " + s.name + " may have been written: " + s.reason, Tone::Refused, STDERR_FILENO)
                  << '\n';
    for (const std::string& n : lost) {
        const std::string rule = refusal_text(p, n);
        refused("download: " + n + " (" + trimmed(p.label(n)) + ") not restored: the file has " + file_value(n) +
                ", the device " + trimmed(p.value_with_unit(n)) + "; the up/download list does not write it" +
                (rule.empty() ? "" : "; " + rule));
    }
    for (const std::string& n : mismatched)
        refused("download: " + n + " reads back " + trimmed(p.value_with_unit(n)) + ", not the file's " + file_value(n));
    std::cerr << "downloaded " << report.written.size() << " values, " << report.not_written.size() << " not written, "
              << (report.uncertain.empty() ? "" : std::to_string(report.uncertain.size()) + " uncertain, ")
              << lost.size() << " not restored (read-only, differs), "
              << (report.read_only.size() - lost.size()) << " other read-only entries not written";
    if (a.verify)
        std::cerr << ", " << (report.written.size() - mismatched.size() - checked.unverified.size()) << " verified, "
                  << mismatched.size() << " read back different, " << checked.unverified.size()
                  << " not readable with the element selected now";
    std::cerr << "; " << wire_summary(report.transactions, report.wire, elapsed) << '\n';
    if (!report.completed) {
        refused(std::string("download stopped") +
                (report.stopped.empty() ? std::string(": not every value was written") : ": " + report.stopped));
        return kExitFailed;
    }
    return lost.empty() && mismatched.empty() ? kExitOk : kExitFailed;
}

}  // namespace

Runner define_download(CLI::App& app, const GlobalOptions& g) {
    auto a = std::make_shared<DownloadArgs>();
    require_operand(app.add_option("FILE", a->file, "a data set saved by upload"),
                    "download: give one data set file (from ddtool upload -o FILE)");
    app.add_flag("--verify", a->verify, "read back every value written and report those the device does not hold");
    app.add_flag("--allow-incomplete", a->allow_incomplete, "download a data set marked incomplete (what it has)");
    app.add_flag("--partial", a->partial, "when some values cannot be written (out of range, not one of the choices), write the others");
    app.add_flag("--plan", a->plan, "print the plan (values to write, transactions, bytes, wire time) without sending anything");
    return [&g, a] { return run_download(g, *a); };
}

}  // namespace ddc::tool
