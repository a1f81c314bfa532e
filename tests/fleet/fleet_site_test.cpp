// ddtool fleet through the binaries, against simulated gateways (`ddtool sim serve --devices N`)
// on loopback: scan and upload into the site's record, drift of a changed setting only, approval,
// restore with a read-back, a gateway killed mid-upload, and the report in a headless browser.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "support/pg_server.h"
#include "support/temp_dir.h"
#include "tools/run_tool.h"

namespace ddc::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Simulated gateways with their probes (`sim serve --devices N`), on free loopback ports unless
// `listen` names one; killed when the test ends.
struct SimSite {
    // The running `sim serve` process; tests call stop() on it to take every gateway down at a
    // chosen moment, and then start a new SimSite on the same state directory.
    std::unique_ptr<BackgroundTool> tool;
    std::vector<std::string> gateways;  // hartip://127.0.0.1:PORT, in order
};

// Starts `sim serve` and reads its output, waiting up to 30 s for each line, until the "state in "
// line or an empty line. It collects each loopback URL it sees on the way. An empty line also ends
// the loop, so fewer gateways than asked can come back, which is why every caller asserts the
// count. Passing a former gateway's host:port as `listen` brings the site back on the same
// address.
SimSite start_site(const std::string& state_dir, int gateways, int devices, int other_makes, bool wire_model = false,
                   const std::string& listen = "127.0.0.1:0") {
    std::vector<std::string> args{"sim", "serve", "--devices", std::to_string(devices), "--gateways", std::to_string(gateways),
                                  "--other-makes", std::to_string(other_makes), "--listen", listen, "--state-dir", state_dir};
    if (wire_model) args.push_back("--wire-model");
    SimSite s{std::make_unique<BackgroundTool>(args), {}};
    const std::regex gateway(R"(^serving gateway \S+ on (hartip://127\.0\.0\.1:[0-9]+))");
    for (std::string line = s.tool->read_line(30000); !line.empty(); line = s.tool->read_line(30000)) {
        std::smatch m;
        if (std::regex_search(line, m, gateway)) s.gateways.push_back(m[1]);
        // Returning here leaves the process running; the gateway lines come before this line, so
        // by now they have all been read.
        if (line.rfind("state in ", 0) == 0) break;
    }
    return s;
}

// One [[gateway]] table of the site file; write_site always writes concurrency, so the default of
// 2 only fills brace-initialised entries that leave it out.
struct SiteGateway {
    std::string name, url;
    int concurrency = 2;
};

// Writes the site file next to the store, so a relative store such as "sqlite:site.db" ends up in
// the same directory; that is why the scan test looks for dir/site.db.
std::string write_site(const std::string& dir, const std::string& store, const std::vector<SiteGateway>& gateways) {
    const std::string path = dir + "/site.toml";
    std::ofstream f(path);
    f << "[store]\nurl = \"" << store << "\"\n";
    for (const SiteGateway& g : gateways)
        f << "\n[[gateway]]\nname = \"" << g.name << "\"\naddress = \"" << g.url << "\"\nconcurrency = " << g.concurrency << "\n";
    return path;
}

// Builds `fleet <args...> --site <site>`, so {"scan", "--json"} runs `fleet scan --json --site
// PATH`. The args are taken by value, so the caller's vector is left as it was.
ToolResult fleet(const std::string& site, std::vector<std::string> args) {
    args.insert(args.begin(), "fleet");
    args.push_back("--site");
    args.push_back(site);
    return run_tool(args);
}

// Waits for a background fleet to end: everything it printed after the lines read, and its status.
ToolResult wait_for(BackgroundTool& tool) {
    // Waits up to 240 s for each line. The lines read here go before stop()'s own output, so a
    // caller that already consumed the early lines still gets the rest in order.
    std::string rest;
    for (std::string line = tool.read_line(240000); !line.empty(); line = tool.read_line(240000)) rest += line + "\n";
    ToolResult end = tool.stop(0);
    end.out = rest + end.out;
    return end;
}

Json json_of(const ToolResult& r) {
    try {
        // On a parse failure this records a non-fatal failure with both streams and returns an
        // empty object, so the test goes on to its own expectations.
        return Json::parse(r.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out << "\n" << r.err;
        return Json::object();
    }
}

// result word -> devices with it
std::map<std::string, std::set<std::string>> by_result(const Json& doc) {
    std::map<std::string, std::set<std::string>> out;
    // Devices without "outcomes" give an empty map. Example: outcomes [{device "a", result
    // "done"}, {device "b", result "FAILED"}] give {"FAILED": {"b"}, "done": {"a"}}. Callers use
    // operator[] on the copy, so a result word that never occurs reads as an empty set.
    for (const Json& o : doc.value("outcomes", Json::array())) out[o["result"].get<std::string>()].insert(o["device"].get<std::string>());
    return out;
}

std::vector<std::string> served_devices(const std::string& site) {
    // Returns the unique ids in report order, keeping only devices whose "served" flag is true.
    const Json report = json_of(fleet(site, {"report", "--json"}));
    std::vector<std::string> out;
    for (const Json& d : report["devices"])
        if (d["served"].get<bool>()) out.push_back(d["unique_id"].get<std::string>());
    return out;
}

TEST(FleetSite, ScansAndUploadsEveryProbeOfTheModuleSkippingOtherMakes) {
    TempDir dir;
    // Two gateways, each with three probes of this module and one of another make: 2 × 3 = 6
    // devices to scan and 2 to skip, 8 in all.
    SimSite sim = start_site(dir.path() + "/probes", 2, 3, 1);
    ASSERT_EQ(sim.gateways.size(), 2u);
    const std::string site = write_site(dir.path(), "sqlite:site.db", {{"north", sim.gateways[0], 2}, {"south", sim.gateways[1], 3}});

    const ToolResult scan = fleet(site, {"scan", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    auto scanned = by_result(json_of(scan));
    EXPECT_EQ(scanned["done"].size(), 6u) << scan.out;
    ASSERT_EQ(scanned["skipped"].size(), 2u) << scan.out;
    EXPECT_NE(scan.out.find("not served by this module"), std::string::npos) << scan.out;
    EXPECT_TRUE(fs::exists(dir.path() + "/site.db"));

    const ToolResult up = fleet(site, {"upload", "--json"});
    ASSERT_EQ(up.status, 0) << up.out << up.err;
    auto uploaded = by_result(json_of(up));
    EXPECT_EQ(uploaded["done"], scanned["done"]) << up.out;
    EXPECT_EQ(uploaded.count("FAILED"), 0u) << up.out;
    // Progress for the whole site on standard error.
    EXPECT_NE(up.err.find("[6/6]"), std::string::npos) << up.err;

    const ToolResult report = fleet(site, {"report", "--json"});
    ASSERT_EQ(report.status, 0) << report.err;
    const Json doc = json_of(report);
    // Both served and skipped devices are listed: 6 + 2.
    ASSERT_EQ(doc["devices"].size(), 8u) << report.out;
    for (const Json& d : doc["devices"]) {
        if (!d["served"].get<bool>()) {
            EXPECT_FALSE(d.contains("latest_upload")) << d.dump();
            continue;
        }
        ASSERT_TRUE(d.contains("latest_upload")) << d.dump();
        EXPECT_GT(d["latest_upload"]["transactions"].get<int>(), 100) << d.dump();
        EXPECT_GT(d["latest_upload"]["bytes"].get<int>(), 1000) << d.dump();
        EXPECT_GT(d["latest_upload"]["wire_seconds"].get<double>(), 1.0) << d.dump();
        EXPECT_TRUE(d.contains("tank")) << d.dump();
    }

    // A finished run is not resumed: the next upload takes every device again (its history).
    const ToolResult again = fleet(site, {"upload", "--json"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(by_result(json_of(again))["done"], scanned["done"]) << again.out;
}

TEST(FleetSite, DriftIsAChangedSettingNotAReadingApprovalClearsItRestoreVerifies) {
    TempDir dir;
    // One gateway with two probes and no other makes, so both devices are served.
    SimSite sim = start_site(dir.path() + "/probes", 1, 2, 0);
    ASSERT_EQ(sim.gateways.size(), 1u);
    const std::string url = sim.gateways[0];
    const std::string site = write_site(dir.path(), "sqlite:site.db", {{"north", url, 2}});
    ASSERT_EQ(fleet(site, {"scan"}).status, 0);
    ASSERT_EQ(fleet(site, {"upload"}).status, 0);
    const std::vector<std::string> ids = served_devices(site);
    ASSERT_EQ(ids.size(), 2u);

    // Nothing approved yet: diff says so for each device.
    const ToolResult none = fleet(site, {"diff"});
    EXPECT_NE(none.out.find("no approved baseline"), std::string::npos) << none.out;
    // Records the current settings of both devices as their approved baseline.
    const ToolResult approve = fleet(site, {"approve", "--all", "--json"});
    ASSERT_EQ(approve.status, 0) << approve.out << approve.err;
    EXPECT_EQ(by_result(json_of(approve))["done"].size(), 2u) << approve.out;

    // A second upload: readings moved on, settings did not.
    ASSERT_EQ(fleet(site, {"upload"}).status, 0);
    // Status 0 means no drift: readings changed between the uploads but are not compared.
    const ToolResult same = fleet(site, {"diff", "--json"});
    EXPECT_EQ(same.status, 0) << same.out << same.err;

    // One setting changed on one probe.
    const std::string changed = ids[0];
    // The write goes straight to one probe, picked by the unique id in the URL's query, and not
    // through the fleet tool. Two names are written, yet the diff must list only
    // parHystereseWidth.
    const ToolResult w = run_tool({"write", "--device", url + "?unique=" + changed, "parProtectCode=862", "parHystereseWidth=1.5"});
    ASSERT_EQ(w.status, 0) << w.out << w.err;
    ASSERT_EQ(fleet(site, {"upload"}).status, 0);
    const ToolResult drift = fleet(site, {"diff", "--json"});
    // diff exits 1 once any device differs from its approved baseline.
    EXPECT_EQ(drift.status, 1) << drift.out << drift.err;
    std::map<std::string, std::vector<std::string>> differing;
    const Json drift_doc = json_of(drift);
    for (const Json& d : drift_doc["devices"])
        for (const Json& x : d["differences"]) differing[d["device"].get<std::string>()].push_back(x["name"].get<std::string>());
    // Exactly one device with exactly one differing name; the other probe must not appear at all.
    EXPECT_EQ(differing, (std::map<std::string, std::vector<std::string>>{{changed, {"parHystereseWidth"}}})) << drift.out;

    // The report shows the devices and the drift, as a browser renders it.
    const std::string page = dir.path() + "/report.html";
    const ToolResult report = fleet(site, {"report", "-o", page});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string chromium = "/usr/bin/chromium";
    // The browser check runs only when a chromium executable is found at this path; otherwise this
    // block is passed over without a failure.
    if (access(chromium.c_str(), X_OK) == 0) {
        const std::string dom = dir.path() + "/dom.html", profile = dir.path() + "/profile";
        // --dump-dom prints the DOM after the page's scripts have run, so the checks below see the
        // rendered report. A profile directory inside the temp dir keeps runs apart.
        const std::string cmd = chromium + " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                                " --disable-component-update --disable-sync --user-data-dir=" + profile +
                                " --dump-dom file://" + page + " >" + dom + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(dom);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each device must have an element with the id "d-" followed by its unique id.
        for (const std::string& id : ids) EXPECT_NE(text.find("id=\"d-" + id + "\""), std::string::npos) << id;
        EXPECT_NE(text.find("<table class=\"drift\">"), std::string::npos);
        EXPECT_NE(text.find("<td>parHystereseWidth</td>"), std::string::npos);
        EXPECT_NE(text.find("<svg class=\"tank\""), std::string::npos);
        EXPECT_NE(text.find("1 with settings that differ"), std::string::npos);
    }

    // Approving the change clears the drift.
    const ToolResult approve_one = fleet(site, {"approve", changed});
    ASSERT_EQ(approve_one.status, 0) << approve_one.out << approve_one.err;
    EXPECT_EQ(fleet(site, {"diff"}).status, 0);

    // The probe is replaced by a fresh one of its type (its state starts afresh): drift again,
    // until the approved data set is restored onto it and read back.
    ASSERT_EQ(sim.tool->stop(SIGTERM).status, 0);
    std::string file = changed;
    // State files use the upper-cased id: "a2fe000001" becomes probe-A2FE000001.json. Removing the
    // file makes that probe start with its type's defaults.
    for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(fs::remove(dir.path() + "/probes/probe-" + file + ".json"));
    SimSite replaced = start_site(dir.path() + "/probes", 1, 2, 0, false, url.substr(std::string("hartip://").size()));
    ASSERT_EQ(replaced.gateways, std::vector<std::string>{url});
    ASSERT_EQ(fleet(site, {"upload"}).status, 0);
    const ToolResult fresh = fleet(site, {"diff", changed});
    EXPECT_EQ(fresh.status, 1) << fresh.out;
    // The fresh probe has its default of 0.005 m against the approved 1.500 m.
    EXPECT_NE(fresh.out.find("parHystereseWidth: approved 1.500 m, now 0.005 m"), std::string::npos) << fresh.out;
    // --verify reads the restored values back, and the output must say so.
    const ToolResult restore = fleet(site, {"restore", changed, "--verify", "--json"});
    EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
    EXPECT_EQ(by_result(json_of(restore))["done"], std::set<std::string>{changed}) << restore.out;
    EXPECT_NE(restore.out.find("read back"), std::string::npos) << restore.out;
    // The diff compares uploads, so a fresh upload is needed before the restore shows up as no
    // drift.
    ASSERT_EQ(fleet(site, {"upload"}).status, 0);
    const ToolResult restored = fleet(site, {"diff"});
    EXPECT_EQ(restored.status, 0) << restored.out;
}

TEST(FleetSite, GatewayKilledMidUploadStoresNothingHalfAndTheNextRunResumes) {
    TempDir dir;
    SimSite sim = start_site(dir.path() + "/probes", 1, 4, 0);
    ASSERT_EQ(sim.gateways.size(), 1u);
    const std::string url = sim.gateways[0];
    // Four probes behind one gateway, with concurrency 1: work is still outstanding when the first
    // device finishes.
    const std::string site = write_site(dir.path(), "sqlite:site.db", {{"north", url, 1}});
    ASSERT_EQ(fleet(site, {"scan"}).status, 0);

    BackgroundTool up({"fleet", "upload", "--json", "--site", site}, {}, true);
    // Killed once the first device is done: the others are in flight or not started.
    bool first = false;
    // Reads until a line holding "[1/4]" or an empty line. The next line is read only when there
    // was no match, so the matching line itself is not skipped.
    for (std::string line = up.read_line(60000); !line.empty() && !first;) {
        first = line.find("[1/4]") != std::string::npos;
        if (!first) line = up.read_line(60000);
    }
    ASSERT_TRUE(first);
    // SIGKILL takes every gateway down at once, with no orderly close of its connections.
    sim.tool->stop(SIGKILL);
    const ToolResult ended = wait_for(up);
    EXPECT_EQ(ended.status, 1) << ended.out;
    // The output mixes progress lines with the final JSON document, which starts at the first
    // "{\n".
    const std::size_t json_at = ended.out.find("{\n");
    ASSERT_NE(json_at, std::string::npos) << ended.out;
    auto first_run = by_result(Json::parse(ended.out.substr(json_at)));
    ASSERT_FALSE(first_run["FAILED"].empty()) << ended.out;
    ASSERT_FALSE(first_run["done"].empty()) << ended.out;

    // The failed devices hold no upload; the done ones do.
    const Json report = json_of(fleet(site, {"report", "--json"}));
    for (const Json& d : report["devices"]) {
        const std::string id = d["unique_id"];
        // A device holds an upload exactly when the first run reported it done, so a failed device
        // keeps nothing partial.
        EXPECT_EQ(d.contains("latest_upload"), first_run["done"].count(id) == 1) << d.dump();
    }

    // The gateway back on its port: the run resumes with what was not done.
    SimSite again = start_site(dir.path() + "/probes", 1, 4, 0, false, url.substr(std::string("hartip://").size()));
    ASSERT_EQ(again.gateways, std::vector<std::string>{url});
    const ToolResult resumed = fleet(site, {"upload", "--json"});
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    auto second_run = by_result(json_of(resumed));
    // Unlike the finished run in the first test, an interrupted run resumes: it reports its done
    // devices as "already done" and uploads only the ones that failed.
    EXPECT_EQ(second_run["already done"], first_run["done"]) << resumed.out;
    EXPECT_EQ(second_run["done"], first_run["FAILED"]) << resumed.out;
}

TEST(FleetSite, UploadsIntoPostgresWhereTwoWorkersClaimDisjointGateways) {
    // Skips with PgServer's reason when no PostgreSQL server can be used.
    if (const std::string why = PgServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    PgServer pg;
    const std::string url = pg.create_database("site");
    TempDir dir;
    // Two gateways, each with one served probe and one probe of another make.
    SimSite sim = start_site(dir.path() + "/probes", 2, 1, 1);
    ASSERT_EQ(sim.gateways.size(), 2u);
    const std::string site = write_site(dir.path(), url, {{"north", sim.gateways[0], 1}, {"south", sim.gateways[1], 1}});
    const ToolResult scan = fleet(site, {"scan", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    const Json scanned = json_of(scan);
    std::string north_device;
    for (const Json& o : scanned["outcomes"])
        if (o["gateway"] == "north" && o["result"] == "done") north_device = o["device"].get<std::string>();
    ASSERT_FALSE(north_device.empty()) << scan.out;
    EXPECT_EQ(by_result(scanned)["done"].size(), 2u) << scan.out;

    // The first worker is held on its own gateway, whatever the pace of either worker: its device's
    // row is locked here, so the worker waits at recording what it found behind north (after its
    // claim, before its upload) until the second worker has run to its end.
    pqxx::connection holder(url);
    // The transaction sits behind a pointer so it can be dropped early. Destroying a pqxx::work
    // without commit rolls it back, which releases the lock.
    auto hold = std::make_unique<pqxx::work>(holder);
    // FOR UPDATE holds this row until commit or rollback.
    ASSERT_EQ(hold->exec_params("SELECT id FROM devices WHERE unique_id = $1 FOR UPDATE", north_device).size(), 1u);

    // With --max-gateways 1, each worker claims a single gateway.
    BackgroundTool first({"fleet", "upload", "--json", "--max-gateways", "1", "--site", site}, {}, true);
    bool claimed = false;
    // The second worker starts only after the first has claimed north, so south is the only
    // gateway left for it.
    for (std::string line = first.read_line(60000); !line.empty() && !claimed;) {
        claimed = line.find("north: claimed") != std::string::npos;
        if (!claimed) line = first.read_line(60000);
    }
    ASSERT_TRUE(claimed);
    BackgroundTool second({"fleet", "upload", "--json", "--max-gateways", "1", "--site", site}, {}, true);
    std::string second_progress;
    // Reads the second worker up to the end of its output while the first one is still blocked.
    for (std::string line = second.read_line(120000); !line.empty(); line = second.read_line(120000)) {
        second_progress += line + "\n";
        // Taking north too would wait on the lock for ever: let it go, the test has failed.
        if (line.find("north: claimed") != std::string::npos && hold) {
            ADD_FAILURE() << "the second worker claimed the gateway the first one holds";
            hold.reset();
        }
    }
    ToolResult second_end = second.stop(0);
    second_end.out = second_progress + second_end.out;
    // Commit releases the row, and the first worker can then finish. If the lock was already
    // dropped after a wrong claim, there is nothing to commit.
    if (hold) hold->commit();
    const ToolResult first_end = wait_for(first);
    ASSERT_EQ(first_end.status, 0) << first_end.out;
    ASSERT_EQ(second_end.status, 0) << second_end.out;
    // Both outputs hold progress lines before their JSON, which is parsed from the first "{\n".
    const auto one = by_result(Json::parse(first_end.out.substr(first_end.out.find("{\n"))));
    const auto two = by_result(Json::parse(second_end.out.substr(second_end.out.find("{\n"))));
    // Disjoint, and every device once.
    ASSERT_EQ(one.at("done").size(), 1u) << first_end.out;
    ASSERT_EQ(two.at("done").size(), 1u) << second_end.out;
    EXPECT_EQ(one.at("done"), std::set<std::string>{north_device}) << first_end.out;
    for (const std::string& id : one.at("done")) EXPECT_EQ(two.at("done").count(id), 0u) << id;
    // Neither worker may see a device the other has finished.
    EXPECT_EQ(one.count("already done") + two.count("already done"), 0u);

    const Json report = json_of(fleet(site, {"report", "--json"}));
    std::size_t uploaded = 0;
    // Between the two workers, both served devices got an upload.
    for (const Json& d : report["devices"]) uploaded += d.contains("latest_upload") ? 1 : 0;
    EXPECT_EQ(uploaded, 2u) << report.dump(1);
}

TEST(FleetSite, AnUnreachableGatewayFailsItsDevicesAndTheToolSaysSo) {
    TempDir dir;
    // A port nobody listens on: a gateway that is down.
    const std::string site = write_site(dir.path(), "sqlite:site.db", {{"gone", "hartip://127.0.0.1:1", 1}});
    const ToolResult scan = fleet(site, {"scan"});
    // scan exits 1 when a gateway fails, and names the gateway and its address in the failure.
    EXPECT_EQ(scan.status, 1);
    EXPECT_NE(scan.out.find("gone: FAILED: gateway hartip://127.0.0.1:1"), std::string::npos) << scan.out;
    // A site file that does not exist also gives status 1, with its path on standard error.
    const ToolResult bad = run_tool({"fleet", "scan", "--site", dir.path() + "/nothing.toml"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("nothing.toml"), std::string::npos) << bad.err;
    // approve with neither a device nor --all is a usage error: status 2.
    const ToolResult usage = fleet(site, {"approve"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("DEVICE or --all"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace ddc::test
