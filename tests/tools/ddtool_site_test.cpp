// `ddtool sim serve --devices N`: a site of gateways with probes behind them, each probe reached by
// its unique address through the gateway, kept in the state folder across a restart.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>

#include "tools/run_tool.h"

namespace ddc::test {
namespace {

// tool owns the running sim server. gateways holds each announced gateway URL in announcement
// order, and unique maps each announced device tag to its address.
struct Site {
    std::unique_ptr<BackgroundTool> tool;
    std::vector<std::string> gateways;             // hartip://127.0.0.1:PORT, in order
    std::map<std::string, std::string> unique;     // tag -> ten hex digits
};

// Reads the server's announcements until a line starting with "state in " or an empty line.
// Gateway lines add a URL. Device lines, indented two spaces, add the tag and its ten uppercase
// hex digits.
Site serve_site(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"sim", "serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    Site s{std::make_unique<BackgroundTool>(args), {}, {}};
    const std::regex gateway(R"(^serving gateway \S+ on (hartip://127\.0\.0\.1:[0-9]+))");
    const std::regex device(R"(^  (\S+)  \?unique=([0-9A-F]{10}) )");
    for (std::string line = s.tool->read_line(); !line.empty(); line = s.tool->read_line()) {
        std::smatch m;
        if (std::regex_search(line, m, gateway)) s.gateways.push_back(m[1]);
        if (std::regex_search(line, m, device)) s.unique[m[1]] = m[2];
        if (line.rfind("state in ", 0) == 0) break;
    }
    return s;
}

// Prepends --device GATEWAY?unique=ADDR to args. A tag that was never announced gives "none"
// rather than throwing, while an out-of-range gateway index throws from at().
std::vector<std::string> on_gateway(const Site& s, std::size_t gateway, const std::string& tag, std::vector<std::string> args) {
    const auto it = s.unique.find(tag);
    const std::string device = s.gateways.at(gateway) + "?unique=" + (it == s.unique.end() ? "none" : it->second);
    args.insert(args.begin(), {"--device", device});
    return args;
}

// The protect code comes first so that the later writes in the same invocation are allowed.
const std::vector<std::string> kSiteCalibrate = {"write", "parProtectCode=862", "parCalibrationSelect=element #3",
                                             "parZeroAdjust_3=0.5"};
const std::vector<std::string> kSiteReadBack = {"read", "tag", "parCalibrationSelect_DEVICE", "parZeroAdjust"};

// --state-dir is the same for both server runs, so the second run should load what the first one
// saved when it stopped.
TEST(DdtoolSite, ProbesBehindGatewaysKeepTheirOwnState) {
    TempDir home;
    const std::vector<std::string> args{"--devices", "2", "--gateways", "2", "--other-makes", "1", "--state-dir",
                                        home.path() + "/site"};
    {
        Site site = serve_site(args);
        ASSERT_EQ(site.gateways.size(), 2u);
        // The count covers every device line the server printed, across both gateways.
        ASSERT_EQ(site.unique.size(), 6u);

        // Only TT1-002 on gateway 0 is calibrated. The other probes read back below show that
        // state is kept per device address.
        ToolResult w = run_tool(on_gateway(site, 0, "TT1-002", kSiteCalibrate));
        ASSERT_EQ(w.status, 0) << w.err;
        ToolResult changed = run_tool(on_gateway(site, 0, "TT1-002", kSiteReadBack));
        ASSERT_EQ(changed.status, 0) << changed.err;
        EXPECT_NE(changed.out.find("TT1-002"), std::string::npos) << changed.out;
        EXPECT_NE(changed.out.find("element #3"), std::string::npos) << changed.out;
        // Its neighbour on the loop and the probe of the other gateway are as they were.
        for (const auto& [gateway, tag] : {std::pair<std::size_t, std::string>{0, "TT1-001"}, {1, "TT2-002"}}) {
            ToolResult other = run_tool(on_gateway(site, gateway, tag, kSiteReadBack));
            ASSERT_EQ(other.status, 0) << other.err;
            EXPECT_NE(other.out.find(tag), std::string::npos) << other.out;
            EXPECT_EQ(other.out.find("element #3"), std::string::npos) << other.out;
        }
        // A device of another make is named and refused; an address nobody has is no device.
        ToolResult foreign = run_tool(on_gateway(site, 0, "OM1-01", kSiteReadBack));
        // The device of another make answers, but it is refused with status 1 and its manufacturer
        // is named.
        EXPECT_EQ(foreign.status, 1);
        EXPECT_NE(foreign.err.find("manufacturer 0x3D"), std::string::npos) << foreign.err;
        // An address announced by no device gives status 1 and "no device answers".
        ToolResult nobody = run_tool({"--device", site.gateways[0] + "?unique=11B8FFFFFF", "read", "tag"});
        EXPECT_EQ(nobody.status, 1);
        EXPECT_NE(nobody.err.find("no device answers"), std::string::npos) << nobody.err;

        // Stopping with SIGTERM must save the state and report "state saved".
        ToolResult stopped = site.tool->stop(SIGTERM);
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_NE(stopped.out.find("state saved"), std::string::npos) << stopped.out;
    }
    // The first Site went out of scope above, so this is a fresh server reading the same state
    // folder.
    Site again = serve_site(args);
    ToolResult kept = run_tool(on_gateway(again, 0, "TT1-002", kSiteReadBack));
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("element #3"), std::string::npos) << kept.out;
    EXPECT_EQ(again.tool->stop(SIGINT).status, 0);
}

// Each bad option set must exit with the usage status 2 before serving, with a message naming the
// problem. The site file carries an unknown member, "colour".
TEST(DdtoolSite, SiteOptionsAreCheckedBeforeServing) {
    TempDir home;
    const std::string bad_file = home.path() + "/site.json";
    std::ofstream(bad_file) << R"({"gateways": [{"probes": 3, "colour": "red"}]})";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--gateways", "2"}, "add --devices N or --site FILE"},
        {{"--wire-model"}, "add --devices N or --site FILE"},
        {{"--devices", "1000"}, "--devices"},
        {{"--devices", "2", "--gateways", "100"}, "--gateways"},
        {{"--devices", "2", "--site", bad_file}, "leave out --devices"},
        {{"--site", bad_file}, "unknown member 'colour'"},
        {{"--site", home.path() + "/missing.json"}, "cannot be read"},
        {{"--devices", "2", "--serial", "/dev/null"}, "over HART-IP only"},
    };
    for (const Case& c : cases) {
        // Every case starts from the same base arguments and state folder, and only its own
        // options are appended.
        std::vector<std::string> args{"sim", "serve", "--listen", "127.0.0.1:0", "--state-dir", home.path() + "/s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace ddc::test
