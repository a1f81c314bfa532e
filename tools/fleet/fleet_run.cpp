// ddtool fleet, the real one (the helper ddtool-fleet): the site file, the record, the work, and
// each device's outcome on standard output, progress for the whole site on standard error.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "fleet/fleet.h"
#include "fleet/report.h"
#include "fleet/site.h"
#include "host/text.h"
#include "store/store.h"
#include "support/atomic_file.h"
#include "tools/cmd_fleet.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/upload_snapshot.h"

namespace ddc::tool {

namespace {

// USER first, then LOGNAME; the first non-empty one wins. With neither, the text is "uid " and the
// numeric user id, so the user is never empty.
std::string user_name() {
    for (const char* v : {"USER", "LOGNAME"})
        if (const char* s = std::getenv(v); s != nullptr && *s != '\0') return s;
    return "uid " + std::to_string(::getuid());
}

Json outcome_json(const fleet::Outcome& o) {
    return Json{{"gateway", o.gateway}, {"device", o.device}, {"tag", o.tag}, {"result", fleet::result_word(o.result)},
                {"text", o.text}};
}

// Prints text lines as it goes, or one JSON document after the loop. Only a Failed outcome makes
// the exit kExitFailed; every other result keeps kExitOk.
int print_outcomes(const GlobalOptions& g, const std::string& action, const std::vector<fleet::Outcome>& outcomes) {
    bool failed = false;
    Json list = Json::array();
    for (const fleet::Outcome& o : outcomes) {
        failed = failed || o.result == fleet::Result::Failed;
        if (g.json) {
            list.push_back(outcome_json(o));
            continue;
        }
        // Empty parts are dropped: gateway "gw1", device "A7", tag "TT-101" gives "gw1 A7
        // (TT-101)"; with no device and no tag, just "gw1".
        std::string who = o.gateway;
        if (!o.device.empty()) who += " " + o.device;
        if (!o.tag.empty()) who += " (" + o.tag + ")";
        std::cout << who << ": " << fleet::result_word(o.result) << ": " << o.text << '\n';
    }
    if (g.json) std::cout << Json{{"action", action}, {"outcomes", list}, {"failed", failed}}.dump(2) << '\n';
    return failed ? kExitFailed : kExitOk;
}

// Fails when any device differs from its approved baseline, or when a served device has a problem
// that starts with "not compared".
int print_drift(const GlobalOptions& g, const std::vector<fleet::Fleet::Drift>& drifts) {
    bool differs = false, failed = false;
    Json list = Json::array();
    for (const fleet::Fleet::Drift& d : drifts) {
        differs = differs || !d.differences.empty();
        // A problem on a device that is not served never counts toward failure; rfind with
        // position 0 is a prefix test.
        const bool problem = !d.problem.empty() && d.device.served;
        failed = failed || (problem && d.problem.rfind("not compared", 0) == 0);
        if (g.json) {
            Json diffs = Json::array();
            for (const ops::Difference& x : d.differences)
                diffs.push_back({{"name", x.name}, {"approved", x.first.shown}, {"now", x.second.shown}});
            // A missing approved or latest upload is written as JSON null rather than left out.
            list.push_back({{"gateway", d.device.gateway}, {"device", d.device.identity.unique_id}, {"tag", d.device.identity.tag},
                            {"approved_upload", d.approved ? Json(*d.approved) : Json(nullptr)},
                            {"latest_upload", d.latest ? Json(*d.latest) : Json(nullptr)},
                            {"differences", diffs}, {"problem", d.problem.empty() ? Json(nullptr) : Json(d.problem)}});
            continue;
        }
        const std::string who = d.device.gateway + " " + d.device.identity.unique_id + " (" + d.device.identity.tag + ")";
        // A problem is printed instead of any differences.
        if (!d.problem.empty()) {
            std::cout << who << ": " << d.problem << '\n';
        } else if (d.differences.empty()) {
            std::cout << who << ": as approved\n";
        } else {
            // One difference reads "1 setting differs", more read "N settings differ".
            std::cout << who << ": " << d.differences.size() << (d.differences.size() == 1 ? " setting differs" : " settings differ")
                      << " from the approved baseline\n";
            for (const ops::Difference& x : d.differences)
                std::cout << "  " << x.name << ": approved " << x.first.shown << ", now " << x.second.shown << '\n';
        }
    }
    if (g.json) std::cout << Json{{"action", "diff"}, {"devices", list}, {"differs", differs}}.dump(2) << '\n';
    return differs || failed ? kExitFailed : kExitOk;
}

}  // namespace

int run_fleet(const GlobalOptions& g, const FleetOptions& o) {
    // Every option check runs before the site, the record or the module is opened.
    if ((o.action == "restore") && !o.device) throw UsageError("fleet restore needs the DEVICE whose approved data set to restore");
    // Since has_value() is compared with all, giving both a DEVICE and --all is refused just as
    // giving neither is.
    if (o.action == "approve" && o.device.has_value() == o.all)
        throw UsageError("fleet approve needs one DEVICE or --all");
    if (o.onto && o.action != "restore") throw UsageError("--onto is for fleet restore");
    if (o.verify && o.action != "restore") throw UsageError("--verify is for fleet restore");
    if (o.output && o.action != "report") throw UsageError("-o is for fleet report");
    if (o.device && (o.action == "scan" || o.action == "upload" || o.action == "report"))
        throw UsageError("fleet " + o.action + " works on the whole site and takes no DEVICE");
    if (g.module_path.empty()) throw UsageError("no module given (--module PATH)");

    // Site and record failures both become ToolError, the record's prefixed with "the site's
    // record: ".
    fleet::Site site;
    try {
        site = fleet::load_site(o.site);
    } catch (const fleet::SiteError& e) {
        throw ToolError(e.what());
    }
    std::unique_ptr<store::Store> record;
    try {
        record = store::Store::open(site.store_url);
    } catch (const std::exception& e) {
        throw ToolError(std::string("the site's record: ") + e.what());
    }

    // What the module serves: the identity its file names, as `ddtool` checks before a session.
    std::optional<ModuleIdentity> module;
    {
        // The host is needed only for the module's identity and goes out of scope before the fleet
        // runs.
        auto host = open_host(g);
        module = module_identity(*host);
    }
    fleet::Environment env;
    env.module_path = g.module_path;
    env.user = user_name();
    env.max_gateways = o.max_gateways;
    // The language is copied so the callbacks, moved into the Fleet with env, hold their own.
    const std::string lang = g.lang;
    // Each call builds a fresh Presenter over the session's or the given host.
    env.present.snapshot = [lang](runtime::DeviceSession& session, const runtime::UploadReport& report) {
        Presenter p(session.host(), lang);
        return readable_snapshot(session, p, report);
    };
    env.present.shown = [lang](runtime::ReferenceHost& host, const std::string& name) {
        Presenter p(host, lang);
        return trimmed(p.value_with_unit(name));
    };
    // A device counts as served only when the module's identity is known and manufacturer,
    // revision and the device type's low byte all match: a device_type of 0xE1A3 is compared as
    // 0xA3.
    env.present.serves = [module](const store::DeviceIdentity& id) {
        return module && id.manufacturer == module->manufacturer && (id.device_type & 0xFF) == module->device_type &&
               id.device_revision == module->device_revision;
    };
    // Progress goes to standard error, so standard output holds only the outcomes or the report.
    env.progress = [](const std::string& line) { std::cerr << "fleet: " << line << '\n'; };

    try {
        // Site and env are moved in; the record is only borrowed, and its unique_ptr lives to the
        // end of this function.
        fleet::Fleet f(std::move(site), *record, std::move(env));
        if (o.action == "scan") return print_outcomes(g, o.action, f.scan());
        if (o.action == "upload") return print_outcomes(g, o.action, f.upload());
        if (o.action == "diff") return print_drift(g, f.diff(o.device));
        if (o.action == "approve") return print_outcomes(g, o.action, f.approve(o.all ? std::nullopt : o.device));
        // The check at the top guarantees a DEVICE for restore.
        if (o.action == "restore") return print_outcomes(g, o.action, f.restore(*o.device, o.onto, o.verify));
        // Any action not matched above reaches the report.
        const fleet::SiteReport report = fleet::build_report(f);
        const std::string text = g.json ? fleet::report_json(report).dump(2) + "\n" : fleet::report_html(report);
        if (!o.output) {
            std::cout << text;
        } else {
            // With -o the report goes to a file written through write_file_atomically, and only a
            // one-line note goes to standard error.
            support::write_file_atomically(*o.output, text);
            std::cerr << "fleet: report of " << report.devices.size() << " devices written to " << *o.output << '\n';
        }
        return kExitOk;
    } catch (const store::StoreError& e) {
        throw ToolError(std::string("the site's record: ") + e.what());
    } catch (const support::FileError& e) {
        throw ToolError(e.what());
    }
}

}  // namespace ddc::tool
