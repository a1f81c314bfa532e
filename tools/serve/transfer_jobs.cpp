// Upload, download and compare run on a thread of their own so the page stays live; they report
// progress and their summary as events.
#include <algorithm>
#include <cmath>
#include <set>

#include "host/text.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "tools/serve/configurator.h"

namespace ddc::tool::serve {

using namespace ddc::host;

namespace {

Json skipped_json(const std::vector<runtime::Skipped>& list) {
    Json out = Json::array();
    for (const runtime::Skipped& s : list) out.push_back({{"name", s.name}, {"reason", s.reason}});
    return out;
}

bool same_value(const Variant& a, const Variant& b) {
    if (a.is_string() || b.is_string()) {
        if (!a.is_string() || !b.is_string()) return false;
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        return trim(u8(a.as_string())) == trim(u8(b.as_string()));
    }
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    const double x = a.as_double(), y = b.as_double();
    // Single-precision values pass through decimal text in a data set file.
    return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

}  // namespace

void Configurator::run_job(const char* op, std::function<Json()> job) {
    if (busy_.exchange(true)) throw Busy("A transfer is running already; wait for it to end.");
    if (job_.joinable()) job_.join();
    job_ = std::thread([this, op, job = std::move(job)] {
        Json result;
        try {
            result = job();
        } catch (const std::exception& e) {
            result = Json{{"error", e.what()}};
        }
        result["op"] = op;
        busy_ = false;
        events_.publish({.type = "transfer", .data = json_text(result)});
    });
}

namespace {

runtime::Progress progress_events(EventHub& events, const char* op) {
    return [&events, op](std::size_t done, std::size_t total, std::string_view name) {
        events.publish({.type = "progress",
                        .data = json_text(Json{{"op", op}, {"done", done}, {"total", total}, {"name", std::string(name)}})});
    };
}

}  // namespace

void Configurator::start_upload() {
    run_job("upload", [this] {
        runtime::UploadReport report;
        {
            std::lock_guard lock(m_);
            report = device_->session().upload(progress_events(events_, "upload"));
            data_set_ = runtime::format_data_set(device_->session().snapshot());
        }
        publish_changes(report.read);
        return Json{{"complete", report.complete()},
                    {"read", report.read.size()},
                    {"local", report.local.size()},
                    {"failed", skipped_json(report.failed)},
                    {"transactions", report.transactions},
                    {"wire_seconds", report.wire.fsk_seconds()}};
    });
}

void Configurator::start_download(runtime::DataSet data) {
    run_job("download", [this, data = std::move(data)] {
        runtime::DownloadReport report;
        {
            std::lock_guard lock(m_);
            report = device_->session().download(data, progress_events(events_, "download"));
        }
        publish_changes(report.written);
        events_.publish({.type = "refresh", .data = json_text(Json{{"reason", "download"}})});
        return Json{{"complete", report.completed},
                    {"stopped", report.stopped},
                    {"written", report.written.size()},
                    {"unchanged", report.unchanged.size()},
                    {"not_written", skipped_json(report.not_written)},
                    {"read_only", report.read_only.size()},
                    {"transactions", report.transactions},
                    {"wire_seconds", report.wire.fsk_seconds()}};
    });
}

void Configurator::start_compare(runtime::DataSet data) {
    run_job("compare", [this, data = std::move(data)] {
        std::lock_guard lock(m_);
        runtime::UploadReport report = device_->session().upload(progress_events(events_, "compare"));
        Json result = compare_with(data);
        result["complete"] = report.complete();
        result["failed"] = skipped_json(report.failed);
        return result;
    });
}

std::string Configurator::shown_as(Presenter& p, const std::string& name, const Variant& v) {
    if (host_->is_secret(name)) return std::string(runtime::kMaskedText);
    // The presenter formats what the host holds: hold the file's value for a moment, then put the
    // device's back (the caller holds the session lock, so nobody sees the swap).
    const Variant kept = host_->value(name);
    host_->set_value(name, v);
    std::string shown;
    try {
        shown = p.value_with_unit(name);
    } catch (...) {
        host_->set_value(name, kept);
        throw;
    }
    host_->set_value(name, kept);
    return shown.substr(std::min(shown.find_first_not_of(' '), shown.size()));  // formats pad with spaces
}

Json Configurator::compare_with(const runtime::DataSet& file) {
    runtime::DataSet device = device_->session().snapshot();
    Presenter p(*host_, "en");
    // Values nobody can write (marked so in the list, kept read-only by their handling, or carried by
    // no write command) are measurements that differ by nature: flagged, and listed after settings.
    std::set<std::string> list_read_only;
    for (const runtime::TransferEntry& e : runtime::transfer_list(*host_))
        if (e.read_only) list_read_only.insert(e.name);
    auto read_only = [&](const std::string& name) {
        if (list_read_only.count(name) != 0 || !device_->session().write_route(name).valid()) return true;
        Ref<Variable> v = host_->variable(name);
        return v->HandlingTouched() && v->GetHandling(0) == kFalse;
    };
    Json differences = Json::array();
    std::size_t compared = 0;
    for (const auto& [name, value] : file.values) {
        if (host_->is_secret(name)) continue;  // an access code is nobody's to compare
        if (!host_->is_registered(name, ItemKind::Variable)) {
            differences.push_back({{"name", name}, {"label", name}, {"device", "(unknown to this device)"}, {"file", "(value)"}});
            continue;
        }
        ++compared;
        const Variant* now = device.find(name);
        if (now != nullptr && same_value(*now, value)) continue;
        differences.push_back({{"name", name},
                               {"label", p.label(name)},
                               {"device", now ? shown_as(p, name, *now) : std::string("(not in the device's list)")},
                               {"file", shown_as(p, name, value)},
                               {"read_only", read_only(name)}});
    }
    std::stable_partition(differences.begin(), differences.end(),
                          [](const Json& d) { return !d.value("read_only", false); });
    for (const auto& [name, value] : device.values)
        if (file.find(name) == nullptr && !host_->is_secret(name))
            differences.push_back({{"name", name}, {"label", p.label(name)}, {"device", shown_as(p, name, value)},
                                   {"file", "(missing from the file)"}});
    Json j{{"compared", compared}, {"differences", differences}};
    if (!(file.device == device.device)) {
        j["identity"] = "The file was saved from another device (type " + std::to_string(file.device.device_type) +
                        ", id " + std::to_string(file.device.device_id) + ") than this one (type " +
                        std::to_string(device.device.device_type) + ", id " + std::to_string(device.device.device_id) + ").";
    }
    return j;
}

std::string Configurator::last_data_set() {
    std::lock_guard lock(m_);
    return data_set_;
}

}  // namespace ddc::tool::serve
