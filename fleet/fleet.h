// The site's work: discovery behind the gateways, uploads into the record, drift against the
// approved baselines, approval and restore, many probes at once. Every decision about one device
// (what differs, what a download must check) is ops/'s, as for a single device.
//
// Outcomes are plain structs; the front end words them and chooses the exit status. Nothing is
// reported done before the record holds it: an upload counts once store_upload returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fleet/site.h"
#include "ops/compare.h"
#include "runtime/data_set.h"
#include "runtime/device_session.h"
#include "runtime/transfer.h"
#include "store/store.h"

namespace ddc::hart {
class Transport;
}

namespace ddc::fleet {

enum class Result {
    Done,         // done now, and on record
    AlreadyDone,  // done in this run before (a resumed run)
    Skipped,      // not this module's device, or nothing to do
    Failed,
};
const char* result_word(Result r);

struct Outcome {
    std::string gateway;
    std::string device;  // the long address; empty for what concerns the gateway as a whole
    std::string tag;
    Result result = Result::Failed;
    std::string text;    // what happened, in words
};

// What the front end provides: how values are shown and how a data set is written, so that the
// site's records read as the single-device tool's files do.
struct Presentation {
    // The data set of a finished upload as `ddtool upload` writes it (texts, time, missing entries).
    std::function<runtime::DataSet(runtime::DeviceSession&, const runtime::UploadReport&)> snapshot;
    // A value as the host holds it now, with its unit.
    std::function<std::string(runtime::ReferenceHost&, const std::string&)> shown;
    // Whether the module serves a device of this identity.
    std::function<bool(const store::DeviceIdentity&)> serves;
};

struct Links {
    // A session with the gateway itself (its own HART address is polling address 0).
    std::function<std::unique_ptr<hart::Transport>(const Gateway&)> gateway;
    // A link on which polling address 0 reaches the sub-device `unique_id` behind the gateway.
    std::function<std::unique_ptr<hart::Transport>(const Gateway&, const std::string& unique_id)> device;
};
// HART-IP sessions: hartip://… for the gateway, hartip://…?unique=ID for a device behind it.
Links hartip_links();

struct Environment {
    std::string module_path;
    Presentation present;
    Links links = hartip_links();
    std::function<void(const std::string&)> progress;  // one line at a time, from any thread
    std::string user = "unknown";                       // who approves
    std::size_t max_gateways = 0;                        // gateways one worker claims (0: as many as it can)
};

class Fleet {
public:
    Fleet(Site site, store::Store& store, Environment env);

    // Finds and identifies every device behind every gateway this worker claims, and records them.
    std::vector<Outcome> scan();
    // Uploads every served device not yet done in the current run (the run resumes until every
    // device of the site is done in it).
    std::vector<Outcome> upload();
    // Per device (or the one named), the settings its latest upload holds other than its approved
    // baseline.
    struct Drift {
        store::DeviceRecord device;
        std::optional<int64_t> approved, latest;  // upload ids
        std::vector<ops::Difference> differences;  // settings only
        std::string problem;                      // why no comparison was made
    };
    std::vector<Drift> diff(const std::optional<std::string>& device = {});
    // Makes the latest upload of the device (or of every served device) its approved baseline.
    std::vector<Outcome> approve(const std::optional<std::string>& device);
    // Downloads the approved data set of `device` into the device at `onto` (its own long address
    // when none), with the download's checks; `verify` reads back every value written.
    std::vector<Outcome> restore(const std::string& device, const std::optional<std::string>& onto, bool verify);

    const Site& site() const { return site_; }
    store::Store& record() { return store_; }

private:
    struct Claimed;
    std::vector<std::unique_ptr<store::GatewayClaim>> claim();
    void say(const std::string& line);
    std::shared_ptr<runtime::ReferenceHost> load_host();
    store::DeviceRecord resolve(const std::string& device);
    // The one device named, or every device of the site this module serves.
    std::vector<store::DeviceRecord> chosen(const std::optional<std::string>& device);

    Site site_;
    store::Store& store_;
    Environment env_;
    std::mutex store_lock_, say_lock_;
};

}  // namespace ddc::fleet
