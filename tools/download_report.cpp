/*
 * Turns one download's outcome into the problem lines, the count summary, the stop reason and the
 * JSON document, so both front ends report it alike. Each function reads the same
 * ops::DownloadOutcome: the report's written, not_written, uncertain and read_only lists, the
 * not_restored names and the optional verification. Values are shown through the Presenter over
 * the session's host; file_value formats a file's value through ops::with_value, so it reads like
 * the device's value printed beside it. Nothing is kept between calls.
 */
#include "tools/download_report.h"

#include "ops/values.h"
#include "tools/host_session.h"
#include "tools/refusal.h"

namespace ddc::tool {

namespace {

// The file's value as the host shows it (the file's own texts may be stale).
std::string file_value(Presenter& p, const runtime::DataSet& data, const std::string& name) {
    const host::Variant* v = data.find(name);
    // "?" stands in when the data set holds no value for the name or the host has no variable of
    // that name, so the line still reads whole.
    if (v == nullptr || !p.host().is_registered(name, host::ItemKind::Variable)) return "?";
    return ops::with_value(p.host(), name, *v, [&] { return trimmed(p.value_with_unit(name)); });
}

// An empty list gives an empty JSON array, not null.
Json skipped_json(const std::vector<runtime::Skipped>& list) {
    Json out = Json::array();
    for (const runtime::Skipped& s : list) out.push_back({{"name", s.name}, {"reason", s.reason}});
    return out;
}

}  // namespace

std::vector<DownloadProblem> download_problems(Presenter& p, const runtime::DataSet& data, const ops::DownloadOutcome& o) {
    std::vector<DownloadProblem> out;
    runtime::ReferenceHost& host = p.host();
    for (const runtime::Skipped& s : o.report.not_written) {
        // A rule explains only an entry its validity kept back; other reasons are the download's own.
        std::string why = s.reason;
        // The reason must match this exact text and name a registered variable; when refusal_text
        // returns an empty string, the download's own reason is kept.
        if (s.reason == "not valid (validity)" && host.is_registered(s.name, host::ItemKind::Variable))
            if (std::string explained = refusal_text(p, s.name); !explained.empty()) why = explained;
        out.push_back({"download: " + s.name + " not written: " + why, true});
    }
    for (const runtime::Skipped& s : o.report.uncertain)
        out.push_back({"download: " + s.name + " may have been written: " + s.reason, true});
    // Not-restored and read-back lines are marked refusal = false, unlike the not-written and
    // uncertain lines above.
    for (const std::string& n : o.not_restored) {
        const std::string rule = refusal_text(p, n);
        out.push_back({"download: " + n + " (" + trimmed(p.label(n)) + ") not restored: the file has " +
                           file_value(p, data, n) + ", the device " + trimmed(p.value_with_unit(n)) +
                           "; the up/download list does not write it" + (rule.empty() ? "" : "; " + rule),
                       false});
    }
    // Read-back lines exist only when a verification was run.
    if (o.verification)
        for (const std::string& n : o.verification->mismatched)
            out.push_back({"download: " + n + " reads back " + trimmed(p.value_with_unit(n)) + ", not the file's " +
                               file_value(p, data, n),
                           false});
    return out;
}

std::string download_counts(const ops::DownloadOutcome& o) {
    const runtime::DownloadReport& r = o.report;
    // A set other_unit leads the line, followed by "; "; the uncertain count appears only when
    // nonzero. The last count takes each not-restored name to be among read_only: 5 read-only with
    // 2 not restored gives "3 other read-only entries not written".
    std::string s = (o.other_unit.empty() ? std::string() : o.other_unit + "; ") +
                    "downloaded " + std::to_string(r.written.size()) + " values, " + std::to_string(r.not_written.size()) +
                    " not written, " + (r.uncertain.empty() ? "" : std::to_string(r.uncertain.size()) + " uncertain, ") +
                    std::to_string(o.not_restored.size()) + " not restored (read-only, differs), " +
                    std::to_string(r.read_only.size() - o.not_restored.size()) + " other read-only entries not written";
    // The verified figure comes from the verification given how many values were written.
    if (o.verification)
        s += ", " + std::to_string(o.verification->verified(r.written.size())) + " verified, " +
             std::to_string(o.verification->mismatched.size()) + " read back different, " +
             std::to_string(o.verification->unverified.size()) + " not readable with the element selected now";
    return s;
}

std::string download_stopped(const ops::DownloadOutcome& o, const runtime::ReferenceHost& host) {
    // A completed download gives an empty string.
    if (o.report.completed) return {};
    std::string why = o.report.stopped.empty() ? std::string("not every value was written") : o.report.stopped;
    // The settings check is added only when nothing was written or uncertain, that is when the
    // download stopped before its first write.
    if (o.report.written.empty() && o.report.uncertain.empty())
        if (std::optional<std::string> problem = settings_problem(host))
            why += " (the module's access-code settings are unusable, so the download cannot unlock the device: " + *problem + ")";
    return "download stopped: " + why;
}

Json download_json(Presenter& p, const runtime::DataSet& data, const ops::DownloadOutcome& o) {
    const runtime::DownloadReport& report = o.report;
    Json doc;
    doc["completed"] = report.completed;
    doc["stopped"] = report.stopped;
    doc["written"] = report.written;
    doc["not_written"] = skipped_json(report.not_written);
    doc["uncertain"] = skipped_json(report.uncertain);
    doc["unchanged"] = report.unchanged;
    doc["read_only"] = skipped_json(report.read_only);
    Json nr = Json::array();
    // Each not-restored entry is the usual entry JSON plus the file's shown value under
    // "file_shown".
    for (const std::string& n : o.not_restored) {
        Json e = entry_json(p, n);
        e["file_shown"] = file_value(p, data, n);
        nr.push_back(e);
    }
    doc["not_restored"] = nr;
    // The "verify" key is present only when a verification was run.
    if (o.verification)
        doc["verify"] = {{"mismatched", o.verification->mismatched}, {"not_read_back", o.verification->unverified}};
    return doc;
}

}  // namespace ddc::tool
