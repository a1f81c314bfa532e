/*
 * Runs site-wide operations against a store: scanning gateways, uploading device data sets,
 * comparing and approving uploads, and restoring an approved set. scan and upload first claim
 * gateways through the store, then hand one work item per claimed gateway to run_work. Jobs inside
 * run_work append results to a local Outcome list under a local mutex. Every store call made from
 * a job takes store_lock_, and progress lines are serialised through say_lock_. diff, approve and
 * restore work from what is already on record, chosen by resolve or by the site's served devices.
 */
#include "fleet/fleet.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "fleet/discovery.h"
#include "fleet/work.h"
#include "hart/hartip_client.h"
#include "hart/transport.h"
#include "ops/download.h"
#include "probe/probe_profile.h"
#include "runtime/reference_host.h"

namespace ddc::fleet {

namespace {

std::string figures_text(std::size_t transactions, double wire_seconds) {
    char b[96];
    // snprintf truncates to the 96-byte buffer rather than overflowing it. For example, 42
    // transactions and 3.14 s give "42 transactions, 3.1 s on a 1200 bit/s loop".
    std::snprintf(b, sizeof b, "%zu transactions, %.1f s on a 1200 bit/s loop", transactions, wire_seconds);
    return b;
}

// The first few names of a list, for one line.
std::string some_of(const std::vector<std::string>& names) {
    std::string out;
    // At most three names are joined, with an ellipsis when there are more. For example, a, b, c,
    // d gives "a, b, c, …", and an empty list gives "".
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > 3) out += ", …";
    return out;
}

std::string now_utc() { return runtime::utc_timestamp(std::chrono::system_clock::now()); }

}  // namespace

const char* result_word(Result r) {
    switch (r) {
    case Result::Done: return "done";
    case Result::AlreadyDone: return "already done";
    case Result::Skipped: return "skipped";
    case Result::Failed: return "FAILED";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

Links hartip_links() {
    Links l;
    l.gateway = [](const Gateway& g) -> std::unique_ptr<hart::Transport> {
        return std::make_unique<hart::HartIpTransport>(hart::parse_hartip_url(g.address));
    };
    l.device = [](const Gateway& g, const std::string& unique_id) -> std::unique_ptr<hart::Transport> {
        // The device link reuses the gateway's URL with the long address appended as a query, so
        // each device session opens its own transport.
        return std::make_unique<hart::HartIpTransport>(hart::parse_hartip_url(g.address + "?unique=" + unique_id));
    };
    return l;
}

Fleet::Fleet(Site site, store::Store& store, Environment env) : site_(std::move(site)), store_(store), env_(std::move(env)) {
    // Every gateway of the site file is registered in the store on construction, before any claim
    // or scan refers to it by name.
    for (const Gateway& g : site_.gateways) store_.add_gateway(g.name, g.address);
}

void Fleet::say(const std::string& line) {
    // This is a no-op without a progress callback. The lock keeps lines from concurrent jobs from
    // interleaving.
    if (!env_.progress) return;
    std::lock_guard<std::mutex> lock(say_lock_);
    env_.progress(line);
}

std::shared_ptr<runtime::ReferenceHost> Fleet::load_host() {
    // Each call loads and initialises a fresh host. Upload jobs therefore never share one, while
    // diff keeps a single host across its devices.
    std::shared_ptr<runtime::ReferenceHost> host = runtime::ReferenceHost::load(env_.module_path, probe::probe_profile());
    host->init();
    return host;
}

std::vector<std::unique_ptr<store::GatewayClaim>> Fleet::claim() {
    std::vector<std::string> names;
    for (const Gateway& g : site_.gateways) names.push_back(g.name);
    std::vector<std::unique_ptr<store::GatewayClaim>> claims;
    // A max_gateways of 0 means no limit. The loop stops when the store grants no further claim or
    // when every name is claimed.
    while (!names.empty() && (env_.max_gateways == 0 || claims.size() < env_.max_gateways)) {
        auto c = store_.claim_gateway(names);
        if (!c) break;
        // The claimed name is removed so the next claim_gateway call can only return one of the
        // remaining gateways.
        names.erase(std::remove(names.begin(), names.end(), c->gateway()), names.end());
        say(c->gateway() + ": claimed");
        claims.push_back(std::move(c));
    }
    return claims;
}

store::DeviceRecord Fleet::resolve(const std::string& device) {
    std::optional<store::DeviceRecord> d;
    {
        std::lock_guard<std::mutex> lock(store_lock_);
        d = store_.find_device(device);
        // Long addresses are recorded in upper case; typed in either.
        if (!d && parse_unique_id(device)) {
            std::string upper = device;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            d = store_.find_device(upper);
        }
    }
    if (!d) throw store::StoreError("no device '" + device + "' on record (a long address or a tag; 'fleet scan' records them)");
    return *d;
}

// Discovers the claimed gateways at once and records what each holds. For each gateway, the
// devices to work on: served, included by the site file, identified.
struct Fleet::Claimed {
    const Gateway* gateway = nullptr;
    bool reached = false;
    std::vector<store::DeviceRecord> devices;  // served and included
};

std::vector<Outcome> Fleet::scan() {
    std::vector<Outcome> outcomes;
    std::mutex m;
    auto claims = claim();
    // When no gateway could be claimed, a single Skipped outcome with an empty gateway name stands
    // for the whole call.
    if (claims.empty()) {
        outcomes.push_back({.gateway = "", .device = "", .tag = "", .result = Result::Skipped,
                            .text = "every gateway of the site is claimed by another worker"});
        return outcomes;
    }
    std::vector<GatewayWork> work;
    for (const auto& c : claims) {
        const Gateway* g = site_.find(c->gateway());
        // A claimed name missing from the site file gets no work and no outcome.
        if (g == nullptr) continue;
        // Concurrency 1 with a single job means each gateway is scanned by exactly one job. The
        // job captures outcomes and m by reference, so run_work must have finished it before scan
        // returns.
        work.push_back({.gateway = g->name, .concurrency = 1, .jobs = {[this, g, &outcomes, &m] {
            std::vector<Outcome> found;
            try {
                auto link = env_.links.gateway(*g);
                const GatewayInventory inv = discover(*link, !g->poll_addresses.empty());
                std::size_t served = 0, other = 0;
                for (const SubDevice& s : inv.devices) {
                    Outcome o{.gateway = g->name, .device = s.identity.unique_id, .tag = s.identity.tag, .result = Result::Failed, .text = {}};
                    // When no polling address was read, includes is checked with 0 in its place.
                    if (!g->includes(s.poll_address.value_or(0), s.identity.unique_id)) {
                        o.result = Result::Skipped;
                        o.text = "outside the site file's ranges";
                        found.push_back(o);
                        continue;
                    }
                    // A device with a problem is never counted as served, even if serves would
                    // accept its identity.
                    const bool serves = s.problem.empty() && env_.present.serves && env_.present.serves(s.identity);
                    const std::string status = !s.problem.empty() ? "not identified: " + s.problem
                                               : serves             ? "found"
                                                                    : "another make or type, not served by this module";
                    {
                        std::lock_guard<std::mutex> lock(store_lock_);
                        store_.record_device(g->name, s.identity, serves, status);
                    }
                    // The result follows the status: a problem gives Failed, a served device gives
                    // Done, and anything else gives Skipped. Every device within range is recorded
                    // either way, so later calls know of unserved ones too.
                    o.result = !s.problem.empty() ? Result::Failed : serves ? Result::Done : Result::Skipped;
                    o.text = serves ? "found" : status;
                    (serves ? served : other) += 1;
                    found.push_back(o);
                }
                say(g->name + ": " + std::to_string(served) + " devices of this module, " + std::to_string(other) +
                    " others, behind " + g->address);
                std::lock_guard<std::mutex> lock(store_lock_);
                store_.log_event({.at = now_utc(), .gateway = g->name, .device = std::nullopt, .kind = "scan",
                                  .text = std::to_string(inv.devices.size()) + " sub-devices found"});
            } catch (const std::exception& e) {
                found.push_back({.gateway = g->name, .device = "", .tag = "", .result = Result::Failed,
                                 .text = "gateway " + g->address + ": " + e.what()});
                say(g->name + ": FAILED: " + e.what());
            }
            // store_lock_ from the try block is released by now, so this job never holds both
            // locks at once.
            std::lock_guard<std::mutex> lock(m);
            outcomes.insert(outcomes.end(), found.begin(), found.end());
        }}});
    }
    run_work(std::move(work), {});
    return outcomes;
}

std::vector<Outcome> Fleet::upload() {
    std::vector<Outcome> outcomes;
    std::mutex m;
    auto add = [&](Outcome o) {
        std::lock_guard<std::mutex> lock(m);
        outcomes.push_back(std::move(o));
    };
    int64_t run = 0;
    std::set<int64_t> done;
    {
        std::lock_guard<std::mutex> lock(store_lock_);
        // The run id and the devices already done in it are read before claiming. A device found
        // in done is reported AlreadyDone and not uploaded again.
        run = store_.begin_run("upload");
        for (int64_t d : store_.done_in_run(run)) done.insert(d);
    }
    auto claims = claim();
    if (claims.empty()) {
        add({.gateway = "", .device = "", .tag = "", .result = Result::Skipped,
             .text = "every gateway of the site is claimed by another worker"});
        return outcomes;
    }
    // What to work on: the claimed gateways' devices found now (a scan first), else on record.
    std::vector<Outcome> scanned;
    std::map<std::string, int> loop_of;  // long address -> the gateway's loop (card and channel)
    {
        // The scan claims for itself; hand it only the gateways held here.
        Site held = site_;
        held.gateways.clear();
        for (const auto& c : claims)
            if (const Gateway* g = site_.find(c->gateway())) held.gateways.push_back(*g);
        std::vector<GatewayWork> work;
        for (const Gateway& g : held.gateways) {
            // g refers into held.gateways, which outlives run_work inside this block. m also
            // guards scanned and loop_of here, as it later guards outcomes through add.
            work.push_back({.gateway = g.name, .concurrency = 1, .jobs = {[this, &g, &scanned, &m, &loop_of] {
                try {
                    auto link = env_.links.gateway(g);
                    const GatewayInventory inv = discover(*link, !g.poll_addresses.empty());
                    for (const SubDevice& s : inv.devices) {
                        // Unidentified or out-of-range devices get no loop entry and are not
                        // re-recorded. Devices already on record are still taken from the store
                        // below.
                        if (!s.problem.empty() || !g.includes(s.poll_address.value_or(0), s.identity.unique_id)) continue;
                        const bool serves = env_.present.serves && env_.present.serves(s.identity);
                        {
                            std::lock_guard<std::mutex> lock(m);
                            // The loop key packs card and channel. For example, card 2 and channel
                            // 3 give 2 * 256 + 3 = 515.
                            loop_of[s.identity.unique_id] = s.io_card * 256 + s.channel;
                        }
                        std::lock_guard<std::mutex> lock(store_lock_);
                        store_.record_device(g.name, s.identity, serves,
                                             serves ? "found" : "another make or type, not served by this module");
                    }
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(m);
                    scanned.push_back({.gateway = g.name, .device = "", .tag = "", .result = Result::Failed,
                                       .text = "gateway " + g.address + " not reached: " + e.what()});
                }
            }}});
        }
        run_work(std::move(work), {});
    }
    std::set<std::string> unreachable;
    // At this point scanned holds only gateway failures, so its gateway names are exactly the
    // gateways not reached.
    for (const Outcome& o : scanned) unreachable.insert(o.gateway);

    std::vector<store::DeviceRecord> all;
    {
        std::lock_guard<std::mutex> lock(store_lock_);
        all = store_.devices();
    }
    std::size_t total = 0;
    std::atomic<std::size_t> finished{0};
    std::vector<GatewayWork> work;
    for (const auto& c : claims) {
        const Gateway* g = site_.find(c->gateway());
        if (g == nullptr) continue;
        GatewayWork gw{.gateway = g->name, .concurrency = g->concurrency, .jobs = {}};
        // The devices of one loop share its 1200 bit/s: taken in turns across the loops, so that the
        // devices worked on at once are on different loops (the first of every loop, then the second...).
        std::vector<store::DeviceRecord> mine;
        for (const store::DeviceRecord& d : all)
            if (d.gateway == g->name && d.served) mine.push_back(d);
        std::map<int, int> taken;  // loop -> devices of it ordered so far
        std::vector<std::pair<std::pair<int, int>, std::size_t>> order;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const auto it = loop_of.find(mine[i].identity.unique_id);
            // Devices on record but not seen by this scan get loop -1 and are ordered as if on one
            // shared loop.
            const int loop = it == loop_of.end() ? -1 : it->second;
            // The sort key is the device's rank within its loop, then the loop. For example, with
            // a1 and a2 on loop 515 and b1 on loop 770, the keys (0,515), (1,515) and (0,770) sort
            // into a1, b1, a2.
            order.push_back({{taken[loop]++, loop}, i});
        }
        std::sort(order.begin(), order.end());
        for (const auto& o : order) {
            const store::DeviceRecord& d = mine[o.second];
            // total counts every ordered device, including the already done and unreachable ones,
            // so the progress counter covers them. It stops changing before run_work starts, which
            // is why jobs may capture it by reference.
            ++total;
            if (done.count(d.id) != 0) {
                add({.gateway = g->name, .device = d.identity.unique_id, .tag = d.identity.tag, .result = Result::AlreadyDone,
                     .text = "uploaded earlier in this run"});
                ++finished;
                continue;
            }
            if (unreachable.count(g->name) != 0) {
                add({.gateway = g->name, .device = d.identity.unique_id, .tag = d.identity.tag, .result = Result::Failed,
                     .text = "gateway not reached"});
                ++finished;
                continue;
            }
            // The device record is captured by value because mine belongs to this loop iteration.
            gw.jobs.push_back([this, g, d, run, &add, &finished, &total] {
                Outcome o{.gateway = g->name, .device = d.identity.unique_id, .tag = d.identity.tag, .result = Result::Failed, .text = {}};
                try {
                    auto host = load_host();
                    runtime::DeviceSession session(*host, env_.links.device(*g, d.identity.unique_id));
                    session.connect();
                    const runtime::UploadReport report = session.upload();
                    // An incomplete upload is not stored. It is raised as an error naming up to
                    // three of the entries that failed and the first one's reason, so it takes the
                    // same failure path as any other error.
                    if (!report.complete()) {
                        std::vector<std::string> names;
                        for (const runtime::Skipped& s : report.failed) names.push_back(s.name);
                        throw runtime::SessionError(std::to_string(report.failed.size()) + " entries not read (" +
                                                   some_of(names) + "): " + report.failed.front().reason);
                    }
                    const runtime::DataSet data = env_.present.snapshot(session, report);
                    store::UploadRecord rec;
                    rec.device = d.id;
                    // The current UTC time is used when the snapshot carries no timestamp.
                    rec.taken_at = data.taken_at.empty() ? now_utc() : data.taken_at;
                    rec.data_set = runtime::format_data_set(data);
                    rec.complete = true;
                    rec.figures = {.transactions = report.transactions, .bytes = report.wire.bytes(),
                                   .wire_seconds = report.wire.fsk_seconds()};
                    {
                        std::lock_guard<std::mutex> lock(store_lock_);
                        // The upload is stored under this run, so done_in_run counts it on a later
                        // call.
                        store_.store_upload(rec, run);
                    }
                    o.result = Result::Done;
                    o.text = "uploaded (" + figures_text(report.transactions, report.wire.fsk_seconds()) + ")";
                    // By now the upload is stored, so a failure to record the status leaves the
                    // outcome Done and only adds a note to its text.
                    try {
                        std::lock_guard<std::mutex> lock(store_lock_);
                        store_.record_device(g->name, d.identity, true, "uploaded");
                    } catch (const std::exception& e) {
                        o.text += std::string("; its status not recorded: ") + e.what();
                    }
                } catch (const std::exception& e) {
                    o.result = Result::Failed;
                    o.text = std::string("upload failed: ") + e.what();
                    // Store errors while recording the failure are swallowed, so the outcome
                    // returned is always the upload failure.
                    try {
                        std::lock_guard<std::mutex> lock(store_lock_);
                        store_.record_device(g->name, d.identity, true, o.text);
                        store_.log_event({.at = now_utc(), .gateway = g->name, .device = d.id, .kind = "failed", .text = o.text});
                    } catch (const std::exception&) {
                        // The record is what failed; the outcome says the upload failed either way.
                    }
                }
                // Incrementing the atomic gives each job its own position in the progress count.
                const std::size_t n = ++finished;
                say("[" + std::to_string(n) + "/" + std::to_string(total) + "] " + g->name + " " + d.identity.unique_id + " " +
                    d.identity.tag + ": " + o.text);
                add(std::move(o));
            });
        }
        work.push_back(std::move(gw));
    }
    // Gateway failures join outcomes before run_work starts the jobs.
    for (const Outcome& o : scanned) add(o);
    run_work(std::move(work), {});

    // The run ends once every served device of the site is done in it (other workers' too).
    try {
        // The run is finished only when every served device of the site's gateways is done in it,
        // including devices of gateways other workers claimed. Otherwise it stays open, and a
        // later call can continue it by skipping the devices done in it.
        std::lock_guard<std::mutex> lock(store_lock_);
        std::set<int64_t> now_done;
        for (int64_t d : store_.done_in_run(run)) now_done.insert(d);
        bool all_done = true;
        for (const store::DeviceRecord& d : store_.devices())
            if (d.served && site_.find(d.gateway) != nullptr && now_done.count(d.id) == 0) all_done = false;
        if (all_done) store_.finish_run(run);
    } catch (const std::exception& e) {
        add({.gateway = "", .device = "", .tag = "", .result = Result::Failed, .text = std::string("the run's end not recorded: ") + e.what()});
    }
    return outcomes;
}

std::vector<store::DeviceRecord> Fleet::chosen(const std::optional<std::string>& device) {
    std::vector<store::DeviceRecord> devices;
    // A named device is taken regardless of served or site membership. Without a name, only served
    // devices of gateways in the site file are chosen.
    if (device) {
        devices.push_back(resolve(*device));
    } else {
        std::lock_guard<std::mutex> lock(store_lock_);
        for (const store::DeviceRecord& d : store_.devices())
            if (d.served && site_.find(d.gateway) != nullptr) devices.push_back(d);
    }
    return devices;
}

std::vector<Fleet::Drift> Fleet::diff(const std::optional<std::string>& device) {
    const std::vector<store::DeviceRecord> devices = chosen(device);
    std::vector<Drift> out;
    std::shared_ptr<runtime::ReferenceHost> host;
    for (const store::DeviceRecord& d : devices) {
        Drift drift{.device = d, .approved = {}, .latest = {}, .differences = {}, .problem = {}};
        std::optional<store::UploadRecord> approved, latest;
        {
            std::lock_guard<std::mutex> lock(store_lock_);
            approved = store_.approved_upload(d.id);
            latest = store_.latest_upload(d.id);
        }
        if (approved) drift.approved = approved->id;
        if (latest) drift.latest = latest->id;
        if (!d.served) drift.problem = "not served by this module";
        else if (!latest) drift.problem = "never uploaded";
        else if (!approved) drift.problem = "no approved baseline ('fleet approve " + d.identity.unique_id + "')";
        // Only a differing approved and latest pair is compared. When both ids are equal, the
        // device gets neither differences nor a problem.
        if (drift.problem.empty() && approved->id != latest->id) {
            try {
                // The host is loaded lazily on the first comparison and reused for the following
                // devices.
                if (!host) host = load_host();
                const runtime::DataSet a = runtime::parse_data_set(approved->data_set, "approved upload " + std::to_string(approved->id));
                const runtime::DataSet b = runtime::parse_data_set(latest->data_set, "upload " + std::to_string(latest->id));
                runtime::ReferenceHost& h = *host;
                // Readings are excluded both by the options and by the filter below. The callback
                // lets present decide which names are shown.
                const ops::Comparison c = ops::compare(h, a, b, ops::CompareOptions{.with_readings = false},
                                                       [this, &h](const std::string& name) { return env_.present.shown(h, name); });
                for (const ops::Difference& diff : c.differences)
                    if (!diff.reading) drift.differences.push_back(diff);
            } catch (const std::exception& e) {
                drift.problem = std::string("not compared: ") + e.what();
            }
        }
        out.push_back(std::move(drift));
    }
    return out;
}

std::vector<Outcome> Fleet::approve(const std::optional<std::string>& device) {
    const std::vector<store::DeviceRecord> devices = chosen(device);
    std::vector<Outcome> out;
    for (const store::DeviceRecord& d : devices) {
        Outcome o{.gateway = d.gateway, .device = d.identity.unique_id, .tag = d.identity.tag, .result = Result::Failed, .text = {}};
        try {
            // The latest upload is read and approved under one lock, so no upload recorded by
            // another job of this process can slip in between the check and the approval.
            std::lock_guard<std::mutex> lock(store_lock_);
            const auto latest = store_.latest_upload(d.id);
            const auto approved = store_.approved_upload(d.id);
            if (!d.served) {
                o.result = Result::Skipped;
                o.text = "not served by this module";
            } else if (!latest) {
                o.result = Result::Failed;
                o.text = "never uploaded: nothing to approve";
            } else if (approved && approved->id == latest->id) {
                o.result = Result::Skipped;
                o.text = "its latest upload (" + latest->taken_at + ") is approved already";
            } else {
                // Only the latest upload is approved, under env_.user.
                store_.approve(latest->id, env_.user);
                o.result = Result::Done;
                o.text = "approved the upload of " + latest->taken_at;
            }
        } catch (const std::exception& e) {
            o.result = Result::Failed;
            o.text = std::string("not approved: ") + e.what();
        }
        say(d.gateway + " " + o.device + " " + o.tag + ": " + o.text);
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<Outcome> Fleet::restore(const std::string& device, const std::optional<std::string>& onto, bool verify) {
    const store::DeviceRecord from = resolve(device);
    // Without onto, the device is restored from its own approved set. With onto, the approved set
    // of one device is written to another.
    store::DeviceRecord target = onto ? resolve(*onto) : from;
    Outcome o{.gateway = target.gateway, .device = target.identity.unique_id, .tag = target.identity.tag, .result = Result::Failed, .text = {}};
    std::optional<store::UploadRecord> approved;
    {
        std::lock_guard<std::mutex> lock(store_lock_);
        approved = store_.approved_upload(from.id);
    }
    // The target's gateway, not the source's, must be in the site file, since the session is
    // opened through it.
    const Gateway* g = site_.find(target.gateway);
    if (!approved) {
        o.result = Result::Failed;
        o.text = "no approved data set of " + from.identity.unique_id + " to restore";
    } else if (g == nullptr) {
        o.result = Result::Failed;
        o.text = "its gateway '" + target.gateway + "' is not in the site file";
    } else {
        try {
            const runtime::DataSet data = runtime::parse_data_set(approved->data_set, "approved upload " + std::to_string(approved->id));
            auto host = load_host();
            runtime::DeviceSession session(*host, env_.links.device(*g, target.identity.unique_id));
            session.connect();
            ops::DownloadOptions options;
            options.verify = verify;
            const ops::DownloadOutcome r = ops::download(session, data, options);
            std::string text = std::to_string(r.report.written.size()) + " written, " +
                               std::to_string(r.report.unchanged.size()) + " already held";
            if (!r.report.stopped.empty()) text += "; stopped: " + r.report.stopped;
            if (!r.report.not_written.empty()) text += "; " + std::to_string(r.report.not_written.size()) + " not written";
            if (!r.report.uncertain.empty()) text += "; " + std::to_string(r.report.uncertain.size()) + " may have been taken";
            if (!r.not_restored.empty()) {
                std::vector<std::string> names(r.not_restored.begin(), r.not_restored.end());
                text += "; not restored (read-only in the list): " + some_of(names);
            }
            if (r.verification) {
                // verified is given the count of written entries, from which it derives how many
                // read back equal.
                text += "; read back: " + std::to_string(r.verification->verified(r.report.written.size())) + " equal";
                if (!r.verification->mismatched.empty()) text += ", differing: " + some_of(r.verification->mismatched);
                if (!r.verification->unverified.empty()) text += ", not readable now: " + std::to_string(r.verification->unverified.size());
            }
            // done decides the result whatever the report lists. The text then carries either the
            // approval time or an incomplete marker.
            o.result = r.done() ? Result::Done : Result::Failed;
            o.text = (r.done() ? "restored the data set approved at " + approved->taken_at + ": " : "restore incomplete: ") + text;
        } catch (const std::exception& e) {
            o.result = Result::Failed;
            o.text = std::string("restore failed: ") + e.what();
        }
        try {
            std::lock_guard<std::mutex> lock(store_lock_);
            // An event is logged for success and failure alike. The early failures above, with no
            // approved set or no gateway, log none.
            store_.log_event({.at = now_utc(), .gateway = target.gateway, .device = target.id,
                              .kind = o.result == Result::Done ? "restore" : "failed", .text = o.text});
        } catch (const std::exception& e) {
            o.text += std::string(" (the event was not recorded: ") + e.what() + ")";
        }
    }
    say(o.gateway + " " + o.device + " " + o.tag + ": " + o.text);
    // Exactly one outcome is returned, even though the return type is a list as for the other
    // operations.
    return {o};
}

}  // namespace ddc::fleet
