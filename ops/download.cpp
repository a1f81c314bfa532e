/*
 * Runs the session's download and adds checks around it: before sending, an other-unit note from
 * the identity match; afterwards, the read-only settings left different and, on request, a
 * read-back of what was written. Both checks read the device after the download, so they see its
 * final state.
 */
#include "ops/download.h"

#include "ops/ownership.h"
#include "ops/values.h"
#include "runtime/transfer_steps.h"

namespace ddc::ops {

namespace {

std::vector<std::string> not_restored(runtime::DeviceSession& session, const runtime::DataSet& data,
                                      const runtime::DownloadReport& report) {
    runtime::ReferenceHost& host = session.host();
    std::vector<std::string> out;
    for (const runtime::Skipped& s : report.read_only) {
        const host::Variant* want = data.find(s.name);
        // A read-only entry counts only when the file holds it, the module knows it and it is not
        // a reading, since readings change by themselves.
        if (want == nullptr || !host.is_registered(s.name, host::ItemKind::Variable) || is_reading(host, s.name)) continue;
        // Entries not valid now (another element selected) hold no setting of the device now.
        if (!host.variable_validity(s.name)) continue;
        try {
            if (same_value(session.read(s.name), *want)) continue;
        } catch (const runtime::SessionError&) {
            // Not readable now: unknown whether it differs, so it counts as not restored.
        }
        out.push_back(s.name);
    }
    return out;
}

Verification verify_written(runtime::DeviceSession& session, const runtime::DataSet& data,
                            const runtime::DownloadReport& report) {
    Verification out;
    for (const std::string& name : report.written) {
        const host::Variant* want = data.find(name);
        if (want == nullptr) continue;
        // An entry that is not valid now cannot be read back, so it is unverified rather than
        // mismatched; verified() subtracts both lists from the written count.
        if (!session.host().variable_validity(name)) {
            out.unverified.push_back(name);
            continue;
        }
        try {
            if (!same_value(session.read(name), *want)) out.mismatched.push_back(name);
        } catch (const runtime::SessionError&) {
            out.unverified.push_back(name);
        }
    }
    return out;
}

}  // namespace

DownloadOutcome download(runtime::DeviceSession& session, const runtime::DataSet& data, const DownloadOptions& options) {
    DownloadOutcome out;
    // Another make or type is refused by the session's download itself; another unit is named.
    if (session.connected()) {
        // Passing true makes the device id count, because a connected device is a unit.
        // OtherDevice is left for the session's download to refuse.
        const Ownership own = ownership(runtime::identity_of(session.host()), data.device, true);
        if (own.match == OwnerMatch::OtherUnit) out.other_unit = own.problem;
    }
    out.report = session.download(data, options.progress, {.partial = options.partial, .stop_requested = options.stop_requested});
    out.not_restored = not_restored(session, data, out.report);
    if (options.verify) out.verification = verify_written(session, data, out.report);
    return out;
}

}  // namespace ddc::ops
