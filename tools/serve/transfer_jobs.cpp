// Upload, download and compare run on a thread of their own so the page stays live; they report
// progress and their summary as events.
#include "ops/compare.h"
#include "ops/download.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "tools/download_report.h"
#include "tools/serve/configurator.h"

namespace ddc::tool::serve {

using namespace ddc::host;

namespace {

Json skipped_json(const std::vector<runtime::Skipped>& list) {
    Json out = Json::array();
    for (const runtime::Skipped& s : list) out.push_back({{"name", s.name}, {"reason", s.reason}});
    return out;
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

void Configurator::start_download(runtime::DataSet data, bool verify) {
    run_job("download", [this, verify, data = std::move(data)] {
        ops::DownloadOutcome outcome;
        Json result;
        {
            std::lock_guard lock(m_);
            outcome = ops::download(device_->session(), data,
                                    {.verify = verify, .progress = progress_events(events_, "download")});
            // The same report as the command line's, in its words.
            Presenter p(*host_, "en");
            result = download_json(p, data, outcome);
            Json problems = Json::array();
            for (const DownloadProblem& problem : download_problems(p, data, outcome)) problems.push_back(problem.text);
            result["problems"] = problems;
            result["summary"] = download_counts(outcome);
            result["stopped_text"] = download_stopped(outcome);
        }
        publish_changes(outcome.report.written);
        events_.publish({.type = "refresh", .data = json_text(Json{{"reason", "download"}})});
        result["complete"] = outcome.done();
        result["transactions"] = outcome.report.transactions;
        result["wire_seconds"] = outcome.report.wire.fsk_seconds();
        return result;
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

Json Configurator::compare_with(const runtime::DataSet& file) {
    const runtime::DataSet device = device_->session().snapshot();
    Presenter p(*host_, "en");
    // The browser lists readings too, flagged and after the settings.
    const ops::Comparison cmp = ops::compare(*host_, device, file, {.with_readings = true}, [&](const std::string& name) {
        return trimmed(p.value_with_unit(name));
    });
    Json differences = Json::array();
    for (const ops::Difference& d : cmp.differences)
        differences.push_back({{"name", d.name},
                               {"label", trimmed(p.label(d.name))},
                               {"device", d.first.value ? d.first.shown : std::string("(not in the device's list)")},
                               {"file", d.second.value ? d.second.shown : std::string("(missing from the file)")},
                               {"reading", d.reading}});
    for (const std::string& name : cmp.unknown)
        differences.push_back({{"name", name}, {"label", name}, {"device", "(unknown to this device)"}, {"file", "(value)"}});
    Json j{{"compared", cmp.compared}, {"differences", differences}};
    if (!cmp.same_device) {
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
