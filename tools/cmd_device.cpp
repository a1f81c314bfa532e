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
#include "tools/host_session.h"
#include "tools/item_kinds.h"
#include "tools/present.h"
#include "tools/refusal.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

// What could not be done for one name, said on standard error (in colour on a terminal).
void refused(const std::string& line) { print_error(line); }

void print_values(Presenter& p, const std::vector<std::string>& names, bool json) {
    if (json) {
        Json doc = Json::array();
        for (const std::string& n : names) doc.push_back(entry_json(p, n));
        std::cout << doc.dump(2) << '\n';
        return;
    }
    std::size_t width = 0;
    for (const std::string& n : names) width = std::max(width, n.size());
    for (const std::string& n : names)
        std::cout << n << std::string(width + 2 - n.size(), ' ') << trimmed(p.value_with_unit(n)) << '\n';
}

// The units shown come from the device too: read the unit variables that govern `names`.
void read_units(Device& device, Presenter& p, const std::vector<std::string>& names) {
    std::set<std::string> done(names.begin(), names.end());
    for (const std::string& n : names)
        if (std::string uv = p.unit_variable(n); !uv.empty() && done.insert(uv).second) device.read_quietly(uv);
}

// A one-line progress bar on standard error, only when a person watches it.
class ProgressBar {
public:
    explicit ProgressBar(const char* what) : what_(what), on_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() { finish(); }
    runtime::Progress callback() {
        if (!on_) return {};
        return [this](std::size_t done, std::size_t total, std::string_view name) {
            constexpr std::size_t kWidth = 30;
            std::size_t fill = total == 0 ? kWidth : done * kWidth / total;
            std::string bar = std::string(fill, '#') + std::string(kWidth - fill, '-');
            std::fprintf(stderr, "\r%s [%s] %zu/%zu %-32.32s", what_, bar.c_str(), done, total,
                         std::string(name).c_str());
            std::fflush(stderr);
            drawn_ = true;
        };
    }
    void finish() {
        if (drawn_) std::fprintf(stderr, "\r%*s\r", 80, "");
        drawn_ = false;
    }

private:
    const char* what_;
    bool on_;
    bool drawn_ = false;
};

// The wire time is what the exchanges would take on a real current loop, not what they took here.
std::string wire_summary(std::size_t transactions, const runtime::WireStats& w, double elapsed) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%zu transactions, %zu bytes, %.1f s estimated on a 1200 bit/s loop (took %.2f s)",
                  transactions, w.bytes(), w.fsk_seconds(), elapsed);
    return buf;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_read(const GlobalOptions& g, const std::vector<std::string>& typed) {
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    std::vector<std::string> names;
    for (const std::string& t : typed) names.push_back(resolve_variable(p, t));
    auto device = open_session(g, *host);
    std::vector<std::string> done;
    std::vector<std::pair<std::string, std::string>> failed;
    for (const std::string& n : names) {
        try {
            device->session().read(n);
            done.push_back(n);
        } catch (const runtime::EngineError& e) {
            failed.emplace_back(n, e.what());
        }
    }
    read_units(*device, p, done);
    if (g.json) {
        Json doc = Json::array();
        for (const std::string& n : names) {
            auto f = std::find_if(failed.begin(), failed.end(), [&](const auto& x) { return x.first == n; });
            if (f == failed.end()) doc.push_back(entry_json(p, n));
            else doc.push_back({{"name", n}, {"label", trimmed(p.label(n))}, {"error", f->second}});
        }
        std::cout << doc.dump(2) << '\n';
    } else {
        print_values(p, done, false);
    }
    for (const auto& [n, why] : failed) refused("read: " + why);
    return failed.empty() ? kExitOk : kExitFailed;
}

int run_write(const GlobalOptions& g, const std::vector<std::string>& typed) {
    std::vector<Assignment> edits;
    for (const std::string& t : typed) edits.push_back(split_assignment(t, "write"));
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    for (Assignment& a : edits) a.name = resolve_variable(p, a.name);
    auto device = open_session(g, *host);
    std::vector<std::string> names;
    std::string failure;
    // In order: an access code written first opens the writes that follow it.
    for (const Assignment& a : edits) {
        try {
            device->session().write(a.name, p.parse(a.name, a.text));
        } catch (const ToolError& e) {
            failure = e.what();
        } catch (const runtime::EngineError& e) {
            // A handling refusal says which rule and what it needs; other refusals say so themselves.
            const std::string explained = refusal_text(p, a.name);
            failure = explained.empty() ? e.what() : explained;
        }
        if (!failure.empty()) break;
        names.push_back(a.name);
    }
    read_units(*device, p, names);
    print_values(p, names, g.json);
    // The code is never shown; the level it put in force is.
    if (!g.json && std::any_of(names.begin(), names.end(), [](const std::string& n) { return runtime::is_masked_variable(n); }))
        std::cout << "access level now: " << access_level_text(access_level(*host)) << '\n';
    if (failure.empty()) return kExitOk;
    std::string applied;
    for (const std::string& n : names) applied += (applied.empty() ? "" : ", ") + n;
    refused("write: " + failure + (names.empty() ? "; nothing was written" : "; written before it: " + applied));
    return kExitFailed;
}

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

// The values a technician looks at first; those the module does not have are left out.
constexpr const char* kPrimaryValues[] = {"parLiquidAverageTemperature", "parGasAverageTemperature",
                                          "parMeasuredDistance"};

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

// The snapshot as a file people read too: per entry its label, shown text and unit, when it was
// taken and the element selection the values belong to; entries not read are marked missing.
runtime::DataSet readable_snapshot(Device& device, Presenter& p, const runtime::UploadReport& report) {
    runtime::DataSet data = device.session().snapshot();
    data.taken_at = runtime::utc_timestamp(std::chrono::system_clock::now());
    for (const runtime::Skipped& s : report.failed) data.mark_missing(s.name);
    for (const auto& [name, value] : data.values) {
        if (!p.host().is_registered(name, host::ItemKind::Variable)) continue;
        const bool secret = runtime::is_masked_variable(name);
        data.texts[name] = {.label = trimmed(p.label(name)),
                            .shown = secret ? std::string(runtime::kMaskedText) : trimmed(p.value(name)),
                            .unit = trimmed(p.unit(name))};
    }
    for (const std::string& name : data.missing)
        if (p.host().is_registered(name, host::ItemKind::Variable)) data.texts[name] = {.label = trimmed(p.label(name)), .shown = {}, .unit = {}};
    return data;
}

// The plan of an upload or download, printed instead of running it: nothing is sent.
int print_plan(const GlobalOptions& g, const char* what, const runtime::WireEstimate& e, std::size_t entries) {
    if (g.json) {
        std::cout << Json{{"plan", what}, {"entries", entries}, {"transactions", e.transactions}, {"bytes", e.bytes()},
                          {"estimated_seconds_at_1200_bit_s", e.wire_seconds()}}
                         .dump(2)
                  << '\n';
    } else {
        std::cout << what << " plan: " << entries << " entries; " << runtime::describe_estimate(e) << '\n';
    }
    return kExitOk;
}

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
    runtime::DataSet data = readable_snapshot(*device, p, report);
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
        if (into_folder) out = runtime::save_data_set_as_new(data, *out, default_data_set_stem(data), write_options).string();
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

struct DownloadArgs {
    std::string file;
    bool verify = false, allow_incomplete = false, plan = false;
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
        const runtime::DownloadPlan plan = device->session().plan_download(data);
        return print_plan(g, "download", plan.estimate, plan.outcome.written.size());
    }
    runtime::DownloadReport report;
    const auto start = std::chrono::steady_clock::now();
    {
        ProgressBar bar("download");
        report = device->session().download(data, bar.callback());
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

Runner define_read(CLI::App& app, const GlobalOptions& g) {
    auto names = std::make_shared<std::vector<std::string>>();
    require_operand(app.add_option("NAME", *names, "variables (names or unique labels) to read, in order"),
                    "read: which variables? (ddtool items --kind variables lists them)");
    return [&g, names] { return run_read(g, *names); };
}

Runner define_write(CLI::App& app, const GlobalOptions& g) {
    auto edits = std::make_shared<std::vector<std::string>>();
    require_operand(app.add_option("NAME=VALUE", *edits, "what to write, in order"), "write: what? (NAME=VALUE ...)");
    return [&g, edits] { return run_write(g, *edits); };
}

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

Runner define_download(CLI::App& app, const GlobalOptions& g) {
    auto a = std::make_shared<DownloadArgs>();
    require_operand(app.add_option("FILE", a->file, "a data set saved by upload"),
                    "download: give one data set file (from ddtool upload -o FILE)");
    app.add_flag("--verify", a->verify, "read back every value written and report those the device does not hold");
    app.add_flag("--allow-incomplete", a->allow_incomplete, "download a data set marked incomplete (what it has)");
    app.add_flag("--plan", a->plan, "print the plan (values to write, transactions, bytes, wire time) without sending anything");
    return [&g, a] { return run_download(g, *a); };
}

}  // namespace ddc::tool
