// A download's outcome in words and JSON, the same for the command line and the browser.
#pragma once

#include <string>
#include <vector>

#include "ops/download.h"
#include "tools/host_session.h"
#include "tools/present.h"

namespace ddc::tool {

struct DownloadProblem {
    std::string text;        // "download: NAME not written: WHY", ...
    bool refusal = false;    // a value the device refused or may have taken (else an error of ours)
};

// One line per entry that did not end as the file has it, in the order: not written, uncertain,
// not restored, read back different.
std::vector<DownloadProblem> download_problems(Presenter& p, const runtime::DataSet& data, const ops::DownloadOutcome& o);
// "downloaded N values, ... not restored ..., ... verified ..." (without the wire figures).
std::string download_counts(const ops::DownloadOutcome& o);
// What stopped it, when it stopped; a download the device was not prepared for names the module's
// unusable access-code setting when that is why.
std::string download_stopped(const ops::DownloadOutcome& o, const runtime::ReferenceHost& host);
// The JSON of `download --json` (without the wire figures).
Json download_json(Presenter& p, const runtime::DataSet& data, const ops::DownloadOutcome& o);

}  // namespace ddc::tool
