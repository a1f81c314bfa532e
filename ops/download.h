// A download with its checks, the same for every front end: what the device took, what may have
// been taken, the settings of the file the download does not restore, and (on request) a read-back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/data_set.h"
#include "runtime/device_session.h"
#include "runtime/transfer.h"

namespace ddc::ops {

// Reads back every entry written: names whose device value is not the file's, and names that
// cannot be read back now (valid only with another element selected, or the read failed).
struct Verification {
    std::vector<std::string> mismatched, unverified;
    std::size_t verified(std::size_t written) const { return written - mismatched.size() - unverified.size(); }
};

struct DownloadOptions {
    bool verify = false;
    runtime::Progress progress;
    bool partial = false;  // send the values the device can take even when others are refused
    std::function<bool()> stop_requested;  // asked before each write: true stops the download there
};

struct DownloadOutcome {
    runtime::DownloadReport report;
    // Settings of the file the download never writes (read-only in the list) that the device holds
    // differently, or whose device value could not be read: the file's value is not restored.
    std::vector<std::string> not_restored;
    std::optional<Verification> verification;  // when asked for
    // The data set is of another unit of the same type: what differs, in words; empty when it is
    // the device's own.
    std::string other_unit;

    // Done as the file says: every entry written, none uncertain, none lost, every read-back equal.
    bool done() const {
        return report.completed && report.uncertain.empty() && not_restored.empty() &&
               (!verification || verification->mismatched.empty());
    }
};

DownloadOutcome download(runtime::DeviceSession& session, const runtime::DataSet& data, const DownloadOptions& options);

}  // namespace ddc::ops
