// Upload and download of the host's up/download list ("DTM_UpDownload_Menu") with the module's
// hooks. DeviceSession::upload and DeviceSession::download are the entry points; this header has
// what they report.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/device_session.h"

namespace ddc::runtime {

class ReferenceHost;

inline constexpr const char* kTransferMenu = "DTM_UpDownload_Menu";

// One entry of the list; read-only entries (qualifier 1) are uploaded but never downloaded.
struct TransferEntry {
    std::string name;
    bool read_only = false;
};
// The list as the module builds it now.
std::vector<TransferEntry> transfer_list(ReferenceHost& host);

// Why an entry was not transferred.
struct Skipped {
    std::string name;
    std::string reason;
};

struct UploadReport {
    std::vector<std::string> read;    // entries whose value came from the device, in list order
    std::vector<std::string> local;   // entries no command carries: the host's value stands
    std::vector<Skipped> failed;      // not read (not valid, or the device did not answer it)
    std::size_t transactions = 0;     // exchanges of the whole upload, hooks included
    WireStats wire;
    bool complete() const { return failed.empty(); }
};

struct DownloadReport {
    bool completed = false;           // every writable entry was written
    std::string stopped;              // why the download stopped early; empty when it ran through
    std::vector<std::string> written;       // entries the device accepted, in order
    std::vector<std::string> unchanged;     // writable entries the device was seen to hold already
    std::vector<Skipped> not_written;       // writable entries not written, with the reason
    // Entries whose write got no reply and whose state a read-back could not settle: the device
    // may have taken them.
    std::vector<Skipped> uncertain;
    // Entries never written: marked read-only in the list, or not writable at all (no command writes
    // them, or their handling keeps them read-only while the device is unlocked for the download).
    std::vector<Skipped> read_only;
    std::size_t transactions = 0;
    WireStats wire;
};

}  // namespace ddc::runtime
