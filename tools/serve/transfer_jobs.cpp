// Upload, download and compare run on a thread of their own so the page stays live; they report
// progress and their summary as events.
#include <cctype>

#include "ops/compare.h"
#include "ops/download.h"
#include "ops/ownership.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "tools/download_report.h"
#include "tools/serve/configurator.h"

namespace ddc::tool::serve {

using namespace ddc::host;

namespace {

// Each skipped entry becomes {name, reason}; an empty list gives [] rather than null.
Json skipped_json(const std::vector<runtime::Skipped>& list) {
    Json out = Json::array();
    for (const runtime::Skipped& s : list) out.push_back({{"name", s.name}, {"reason", s.reason}});
    return out;
}

}  // namespace

void Configurator::run_job(const char* op, std::function<Json()> job) {
    // exchange lets only one job start at a time; a second caller gets Busy, answered 409.
    if (busy_.exchange(true)) throw Busy("A transfer is running already; wait for it to end.");
    // The previous thread has cleared busy_ but may still be publishing, so it is joined here:
    // assigning to a joinable std::thread would terminate the program.
    if (job_.joinable()) job_.join();
    job_ = std::thread([this, op, job = std::move(job)] {
        Json result;
        try {
            result = job();
        } catch (const std::exception& e) {
            result = Json{{"error", e.what()}};
        }
        // A failed job still ends with a transfer event: its {"error": ...} result is tagged with
        // op just like a success.
        result["op"] = op;
        // busy_ clears before publishing, so a page reacting to the event can start the next job
        // at once.
        busy_ = false;
        events_.publish({.type = "transfer", .data = json_text(result)});
    });
}

namespace {

// Each progress callback publishes one progress event. The hub is captured by reference, and op is
// a string literal passed by the jobs below.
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
            // m_ is held across the upload and the snapshot, so the two data set strings change
            // together with the session.
            std::lock_guard lock(m_);
            report = device_->session().upload(progress_events(events_, "upload"));
            // A complete upload gives the data set; one that missed entries gives what was read,
            // saved only on request and marked incomplete with what is missing.
            const runtime::DataSet snapshot = device_->session().snapshot();
            // A complete snapshot sets data_set_ and clears incomplete_set_; an incomplete one
            // does the reverse.
            data_set_ = snapshot.complete() ? runtime::format_data_set(snapshot) : std::string();
            incomplete_set_ =
                snapshot.complete() ? std::string() : runtime::format_data_set(snapshot, {.allow_incomplete = true});
        }
        // Change events are published after the lock is released.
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
                                    {.verify = verify, .progress = progress_events(events_, "download"), .partial = false,
                                     .stop_requested = {}});
            // The same report as the command line's, in its words.
            Presenter p(*host_, "en");
            result = download_json(p, data, outcome);
            Json problems = Json::array();
            for (const DownloadProblem& problem : download_problems(p, data, outcome)) problems.push_back(problem.text);
            result["problems"] = problems;
            result["summary"] = download_counts(outcome);
            result["stopped_text"] = download_stopped(outcome, *host_);
        }
        // The written entries' changes come first, then a refresh event with reason download.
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
        // The lock covers both the upload and compare_with, which reads the session snapshot
        // without locking itself.
        std::lock_guard lock(m_);
        runtime::UploadReport report = device_->session().upload(progress_events(events_, "compare"));
        Json result = compare_with(data);
        result["complete"] = report.complete();
        result["failed"] = skipped_json(report.failed);
        return result;
    });
}

// Compares the device's snapshot with the file, with m_ held by its caller. An OtherDevice match
// throws SessionError, which run_job reports as an error result.
Json Configurator::compare_with(const runtime::DataSet& file) {
    const runtime::DataSet device = device_->session().snapshot();
    // A file of another device is refused, as download refuses it; another unit is named.
    const ops::Ownership own = ops::ownership(device.device, file.device, true);
    if (own.match == ops::OwnerMatch::OtherDevice)
        throw runtime::SessionError(own.problem + "; its entries would be read through the wrong description");
    Presenter p(*host_, "en");
    // The browser lists readings too, flagged and after the settings.
    const ops::Comparison cmp = ops::compare(*host_, device, file, {.with_readings = true}, [&](const std::string& name) {
        return trimmed(p.value_with_unit(name));
    });
    Json differences = Json::array();
    // Each side that has no value gets a placeholder text instead of its shown value.
    for (const ops::Difference& d : cmp.differences)
        differences.push_back({{"name", d.name},
                               {"label", trimmed(p.label(d.name))},
                               {"device", d.first.value ? d.first.shown : std::string("(not in the device's list)")},
                               {"file", d.second.value ? d.second.shown : std::string("(missing from the file)")},
                               {"reading", d.reading}});
    // Names in the file that the device does not know are listed too, labelled by their own name.
    for (const std::string& name : cmp.unknown)
        differences.push_back({{"name", name}, {"label", name}, {"device", "(unknown to this device)"}, {"file", "(value)"}});
    Json j{{"compared", cmp.compared}, {"differences", differences}};
    // For another unit the problem text becomes a sentence, with its first letter capitalised and
    // a period added: "other unit" would read "Other unit.".
    if (own.match == ops::OwnerMatch::OtherUnit) {
        std::string text = own.problem;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        j["identity"] = text + ".";
    }
    return j;
}

// Returns a copy taken under the lock, so a running upload cannot change it mid-read.
std::string Configurator::last_data_set(bool incomplete) {
    std::lock_guard lock(m_);
    return incomplete ? incomplete_set_ : data_set_;
}

}  // namespace ddc::tool::serve
