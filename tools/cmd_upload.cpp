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

#include "probe/probe_names.h"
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
#include "tools/upload_snapshot.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

// A file name (without ".json") for a data set nobody named: the device's tag and the time; the
// file is written under the first free variant of it, never over another.
std::string default_data_set_stem(const runtime::DataSet& data) {
    std::string tag;
    for (char c : trimmed(data.device.tag))
        tag += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    if (tag.empty()) tag = "device";
    std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", std::localtime(&now));
    return tag + "-" + when;
}

// Saves under a name nobody gave: "<stem>.json" in `folder`, else "<stem>-2.json", "-3", ... the
// first name free at that moment (a file that appears meanwhile is never overwritten).
std::filesystem::path save_data_set_as_new(const runtime::DataSet& data, const std::filesystem::path& folder,
                                           const std::string& stem, const runtime::DataSetWriteOptions& options) {
    std::string text;
    try {
        text = format_data_set(data, options);
    } catch (const runtime::SessionError& e) {
        throw runtime::SessionError((folder / (stem + ".json")).string() + ": " + e.what());
    }
    constexpr int kMaxTries = 1000;  // a folder with a thousand uploads of one tag in one second is not ours to fill
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::filesystem::path path = folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".json");
        try {
            if (support::create_file_exclusively(path, text)) return path;
        } catch (const support::FileError& e) {
            throw runtime::SessionError(e.what());
        }
    }
    throw runtime::SessionError((folder / (stem + ".json")).string() + ": no free name (" + std::to_string(kMaxTries) +
                      " files of that name exist)");
}

// The values a technician looks at first; those the module does not have are left out.
using probe::kPrimaryValues;

void print_upload_page(Presenter& p, const runtime::DataSet& data, const runtime::UploadReport& report,
                       const std::string& summary, const std::string& file) {
    char id[96];
    std::snprintf(id, sizeof id, "manufacturer 0x%02X, device type 0x%02X, revision %d, device id %ld",
                  data.device.manufacturer_id, data.device.device_type, data.device.device_revision, data.device.device_id);
    std::cout << "device    " << trimmed(data.dd.device) << '\n'
              << "tag       " << trimmed(data.device.tag) << '\n'
              << "identity  " << id << '\n';
    std::vector<std::string> shown;
    for (const char* n : kPrimaryValues)
        if (p.host().is_registered(n, host::ItemKind::Variable)) shown.push_back(n);
    std::size_t width = 0;
    for (const std::string& n : shown) width = std::max(width, display_width(trimmed(p.label(n))));
    for (const std::string& n : shown)
        std::cout << pad_to(trimmed(p.label(n)), width + 2) << trimmed(p.value_with_unit(n)) << '\n';
    std::cout << "upload    " << report.read.size() << " values read, " << report.failed.size() << " not read\n"
              << "wire      " << summary << '\n';
    if (!file.empty()) std::cout << "saved to  " << file << '\n';
}

// What finally failed in a reason: from its last "command N: " on (a method's or an action's
// words before it name the entry, not the cause).
std::string cause_of(const std::string& reason) {
    for (std::size_t at = reason.rfind("command "); at != std::string::npos;
         at = at == 0 ? std::string::npos : reason.rfind("command ", at - 1)) {
        std::size_t end = at + 8;
        while (end < reason.size() && std::isdigit(static_cast<unsigned char>(reason[end]))) ++end;
        if (end > at + 8 && reason.compare(end, 2, ": ") == 0) return reason.substr(at);
    }
    return reason;
}

// Entries not read, one line each; entries that failed for one cause (a link that went down fails
// every entry after it) share a line that names the first few, so the cause is not lost in a page
// of repeats.
void print_not_read(const std::vector<runtime::Skipped>& failed) {
    constexpr std::size_t kNamed = 3;
    std::vector<std::pair<std::string, std::vector<const runtime::Skipped*>>> by_cause;
    for (const runtime::Skipped& s : failed) {
        const std::string cause = cause_of(s.reason);
        auto it = std::find_if(by_cause.begin(), by_cause.end(), [&](const auto& r) { return r.first == cause; });
        if (it == by_cause.end()) it = by_cause.insert(by_cause.end(), {cause, {}});
        it->second.push_back(&s);
    }
    for (const auto& [reason, entries] : by_cause) {
        if (entries.size() <= kNamed) {
            for (const runtime::Skipped* s : entries) refused("upload: " + s->name + " not read: " + s->reason);
            continue;
        }
        std::vector<std::string> names;
        for (const runtime::Skipped* s : entries) names.push_back(s->name);
        std::string first;
        for (std::size_t i = 0; i < kNamed; ++i) first += names[i] + ", ";
        refused("upload: " + std::to_string(names.size()) + " entries not read (" + first + "…): " + reason);
    }
}

}  // namespace

runtime::DataSet readable_snapshot(runtime::DeviceSession& session, Presenter& p, const runtime::UploadReport& report) {
    runtime::DataSet data = session.snapshot();
    data.taken_at = runtime::utc_timestamp(std::chrono::system_clock::now());
    for (const runtime::Skipped& s : report.failed) data.mark_missing(s.name);
    for (const auto& [name, value] : data.values) {
        if (!p.host().is_registered(name, host::ItemKind::Variable)) continue;
        const bool secret = p.host().is_secret(name);
        data.texts[name] = {.label = trimmed(p.label(name)),
                            .shown = secret ? std::string(runtime::kMaskedText) : trimmed(p.value(name)),
                            .unit = trimmed(p.unit(name))};
    }
    for (const std::string& name : data.missing)
        if (p.host().is_registered(name, host::ItemKind::Variable)) data.texts[name] = {.label = trimmed(p.label(name)), .shown = {}, .unit = {}};
    return data;
}

namespace {

int run_upload(const GlobalOptions& g, std::optional<std::string> out, bool plan_only, bool partial) {
    if (plan_only) {
        auto host = open_host(g);
        auto device = open_session(g, *host);
        const runtime::TransferPlan plan = device->session().plan_upload();
        return print_plan(g, "upload", plan.estimate, plan.list.size());
    }
    // The file is checked before a minute of wire time, not after. A folder gets a file named
    // after the device's tag and the time.
    std::error_code ec;
    const bool into_folder = out && std::filesystem::is_directory(*out, ec);
    try {
        if (out) runtime::check_data_set_target(into_folder ? std::filesystem::path(*out) / "data-set.json" : std::filesystem::path(*out));
    } catch (const std::exception& e) {
        throw ToolError(std::string("upload: ") + e.what());
    }
    auto host = open_host(g);
    auto device = open_session(g, *host);
    runtime::UploadReport report;
    const auto start = std::chrono::steady_clock::now();
    {
        ProgressBar bar("upload");
        report = device->session().upload(bar.callback());
    }
    const double elapsed = seconds_since(start);
    Presenter p(*host, g.lang);
    runtime::DataSet data = readable_snapshot(device->session(), p, report);
    print_not_read(report.failed);
    const std::string summary = wire_summary(report.transactions, report.wire, elapsed);
    if (!report.complete() && !partial) {
        // Placeholders are not values: an upload that stopped writes no data set unless asked to.
        refused("upload: " + std::to_string(report.failed.size()) +
                " entries not read: no data set written (--partial writes one that lists them as missing)");
        std::cerr << summary << '\n';
        return kExitFailed;
    }
    const runtime::DataSetWriteOptions write_options{.allow_incomplete = partial};
    if (!out) {
        // No file named: the data set itself goes to standard output, the summary to the side.
        std::cout << runtime::format_data_set(data, write_options);
        std::cerr << "uploaded " << report.read.size() << " values from the device, " << report.local.size()
                  << " held by the host, " << report.failed.size() << " not read; " << summary << '\n';
        return report.complete() ? kExitOk : kExitFailed;
    }
    try {
        if (into_folder) out = save_data_set_as_new(data, *out, default_data_set_stem(data), write_options).string();
        else runtime::save_data_set(data, *out, write_options);
    } catch (const std::exception& e) {
        throw ToolError(std::string("upload: ") + e.what());
    }
    if (!data.complete()) refused("upload: saved incomplete: " + std::to_string(data.missing.size()) + " entries missing");
    if (g.json) {
        Json values = Json::array();
        for (const char* n : kPrimaryValues)
            if (host->is_registered(n, host::ItemKind::Variable)) values.push_back(entry_json(p, n));
        Json doc{{"device", {{"name", trimmed(data.dd.device)}, {"tag", trimmed(data.device.tag)},
                             {"manufacturer_id", data.device.manufacturer_id}, {"device_type", data.device.device_type},
                             {"device_revision", data.device.device_revision}, {"device_id", data.device.device_id}}},
                 {"values", values},
                 {"upload", {{"read", report.read.size()}, {"held_by_host", report.local.size()},
                             {"not_read", report.failed.size()}, {"transactions", report.transactions},
                             {"bytes", report.wire.bytes()}, {"estimated_seconds_at_1200_bit_s", report.wire.fsk_seconds()},
                             {"elapsed_seconds", elapsed}}},
                 {"file", *out}};
        std::cout << doc.dump(2) << '\n';
    } else {
        print_upload_page(p, data, report, summary, *out);
    }
    return report.complete() ? kExitOk : kExitFailed;
}

}  // namespace

Runner define_upload(CLI::App& app, const GlobalOptions& g) {
    auto out = std::make_shared<std::optional<std::string>>();
    auto partial = std::make_shared<bool>(false);
    app.add_flag("--partial", *partial, "when some entries cannot be read, still save the rest, marked incomplete with what is missing");
    app.add_option("-o,--output", *out, "save the data set there (a folder: a file named after the tag and the time in it) and print a short page about the device")
        ->type_name("FILE");
    auto plan = std::make_shared<bool>(false);
    app.add_flag("--plan", *plan, "print the plan (transactions, bytes, wire time) without sending anything");
    return [&g, out, plan, partial] { return run_upload(g, *out, *plan, *partial); };
}

}  // namespace ddc::tool
