#include "tools/cmd_device.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>

#include "runtime/data_set.h"
#include "runtime/method_context.h"
#include "runtime/transfer.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/item_kinds.h"
#include "tools/present.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

std::vector<std::string> operands(const char* cmd, std::vector<std::string>& args, bool& json) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        if (a == "--json") json = true;
        else if (a.size() > 1 && a[0] == '-') throw UsageError(std::string(cmd) + ": unknown option '" + a + "'");
        else out.push_back(a);
    }
    return out;
}

// Access codes are never printed, as in method traces.
void print_values(Presenter& p, const std::vector<std::string>& names, bool json) {
    const std::string masked(runtime::kMaskedText);
    if (json) {
        Json doc = Json::object();
        for (const std::string& n : names) {
            if (runtime::is_masked_variable(n)) doc[n] = {{"value", masked}, {"shown", masked}, {"unit", ""}};
            else doc[n] = {{"value", variant_json(p.host().value(n))}, {"shown", p.value(n)}, {"unit", p.unit(n)}};
        }
        std::cout << doc.dump(2) << '\n';
        return;
    }
    std::size_t width = 0;
    for (const std::string& n : names) width = std::max(width, n.size());
    for (const std::string& n : names) {
        std::string v = runtime::is_masked_variable(n) ? masked : p.value_with_unit(n);
        v = v.substr(std::min(v.find_first_not_of(' '), v.size()));
        std::cout << n << std::string(width + 2 - n.size(), ' ') << v << '\n';
    }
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

std::string wire_summary(std::size_t transactions, const runtime::WireStats& w) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%zu transactions, %zu bytes, %.1f s on a 1200 bit/s link", transactions,
                  w.bytes(), w.fsk_seconds());
    return buf;
}

}  // namespace

int cmd_read(const GlobalOptions& g, std::vector<std::string>& args) {
    bool json = g.json;
    std::vector<std::string> names = operands("read", args, json);
    if (names.empty()) throw UsageError("read: which variables? (ddtool items --kind variables lists them)");
    auto host = open_host(g);
    for (const std::string& n : names) require_variable(*host, n);
    auto device = open_session(g, *host);
    for (const std::string& n : names) {
        try {
            device->session().read(n);
        } catch (const runtime::EngineError& e) {
            throw ToolError(std::string("read: ") + e.what());
        }
    }
    Presenter p(*host, g.lang);
    read_units(*device, p, names);
    print_values(p, names, json);
    return 0;
}

int cmd_write(const GlobalOptions& g, std::vector<std::string>& args) {
    bool json = g.json;
    std::vector<std::string> items = operands("write", args, json);
    if (items.empty()) throw UsageError("write: what? (NAME=VALUE ...)");
    std::vector<std::pair<std::string, std::string>> edits;
    for (const std::string& it : items) {
        auto eq = it.find('=');
        if (eq == std::string::npos || eq == 0) throw UsageError("write: expected NAME=VALUE, not '" + it + "'");
        edits.emplace_back(it.substr(0, eq), it.substr(eq + 1));
    }
    auto host = open_host(g);
    for (const auto& [n, v] : edits) require_variable(*host, n);
    auto device = open_session(g, *host);
    Presenter p(*host, g.lang);
    std::vector<std::string> names;
    // In order: an access code written first opens the writes that follow it.
    for (const auto& [n, text] : edits) {
        try {
            device->session().write(n, p.parse(n, text));
        } catch (const ToolError& e) {
            throw ToolError(std::string("write: ") + e.what());
        } catch (const runtime::EngineError& e) {
            throw ToolError(std::string("write: ") + e.what());
        }
        names.push_back(n);
    }
    read_units(*device, p, names);
    print_values(p, names, json);
    return 0;
}

int cmd_upload(const GlobalOptions& g, std::vector<std::string>& args) {
    bool json = g.json;
    std::optional<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") json = true;
        else if (auto o = take_value(args, i, "-o")) out = *o;
        else if (auto o2 = take_value(args, i, "--output")) out = *o2;
        else throw UsageError("upload: unknown argument '" + args[i] + "'");
    }
    auto host = open_host(g);
    auto device = open_session(g, *host);
    runtime::UploadReport report;
    {
        ProgressBar bar("upload");
        report = device->session().upload(bar.callback());
    }
    runtime::DataSet data = device->session().snapshot();
    if (out) runtime::save_data_set(data, *out);
    else std::cout << runtime::format_data_set(data);
    for (const runtime::Skipped& s : report.failed) std::cerr << "ddtool: upload: " << s.name << " not read: " << s.reason << '\n';
    std::cerr << "uploaded " << report.read.size() << " values from the device, " << report.local.size()
              << " held by the host, " << report.failed.size() << " not read; "
              << wire_summary(report.transactions, report.wire) << (out ? "; saved to " + *out : "") << '\n';
    (void)json;  // the data set is JSON already
    return report.complete() ? 0 : 1;
}

int cmd_download(const GlobalOptions& g, std::vector<std::string>& args) {
    bool json = g.json;
    std::vector<std::string> files = operands("download", args, json);
    if (files.size() != 1) throw UsageError("download: give one data set file (from ddtool upload -o FILE)");
    auto host = open_host(g);
    runtime::DataSet data;
    try {
        data = runtime::load_data_set(files[0]);
    } catch (const runtime::EngineError& e) {
        throw ToolError(std::string("download: ") + e.what());
    }
    auto device = open_session(g, *host);
    runtime::DownloadReport report;
    {
        ProgressBar bar("download");
        report = device->session().download(data, bar.callback());
    }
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
        doc["read_only"] = skipped(report.read_only);
        doc["transactions"] = report.transactions;
        doc["wire_seconds"] = report.wire.fsk_seconds();
        std::cout << doc.dump(2) << '\n';
    }
    for (const runtime::Skipped& s : report.not_written)
        std::cerr << "ddtool: download: " << s.name << " not written: " << s.reason << '\n';
    std::cerr << "downloaded " << report.written.size() << " values, " << report.not_written.size()
              << " not written, " << report.read_only.size() << " never written (read-only); "
              << wire_summary(report.transactions, report.wire) << '\n';
    if (!report.completed) {
        std::cerr << "ddtool: download stopped"
                  << (report.stopped.empty() ? std::string(": not every value was written") : ": " + report.stopped) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace ddc::tool
