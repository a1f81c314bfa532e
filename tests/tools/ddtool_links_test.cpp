// ddtool's --device forms end to end: the persistent simulated probe, practice faults, `sim serve`
// over HART-IP (TCP and UDP) and captures.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "tools/run_tool.h"
#include "support/read_file.h"

namespace ddc::test {
namespace {

namespace fs = std::filesystem;

// The protect code comes first in the same write, so the probe is unlocked for the two writes
// after it. The writes select element 3 and set its zero adjust.
const std::vector<std::string> kCalibrate = {"write", "parProtectCode=862", "parCalibrationSelect=element #3",
                                             "parZeroAdjust_3=0.5"};
// The tests tell a calibrated probe from a factory one by the "element #N" this read prints for
// the current selection.
const std::vector<std::string> kReadBack = {"read", "parCalibrationSelect_DEVICE", "parZeroAdjust", "parTemperature3"};

// The global option is put in front so it comes before the subcommand. The vector is taken by
// value, so the caller's list stays as it was.
std::vector<std::string> with_device(const std::string& device, std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", device});
    return args;
}

// Every malformed --device form must be rejected before any command runs: exit 2, a message naming
// the problem, and empty stdout.
TEST(DdtoolDevice, UnknownOrMalformedDeviceIsAUsageError) {
    struct Case {
        // `device` is the --device value under test; `says` is a fragment its error message must
        // contain.
        std::string device, says;
    } cases[] = {
        {"bogus", "unknown device 'bogus'"},
        {"sim:", "sim: needs a file"},
        {"sim:faults=", "faults= needs a fault list"},
        {"sim:faults=k=1:explode", "explode"},
        {"serial:", "serial: needs a port"},
        {"serial:/dev/ttyUSB0,baud=9600", "unknown serial setting 'baud=9600'"},
        {"serial:/dev/ttyUSB0,link-gap=-1", "link-gap takes milliseconds"},
        {"serial:/dev/ttyUSB0,reply-timeout=1s", "reply-timeout takes milliseconds"},
        {"serial:,link-gap=0", "serial: needs a port"},
        {"hartip://", "--device"},
        {"hartip://127.0.0.1:99999", "--device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // An ordinary read is used as the command; it must never run, because the device string is
        // refused first.
        ToolResult r = run_tool({"--device", c.device, "read", "parTemperature3"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// Without --device the probe's state is kept under XDG_STATE_HOME/ddtool. Pointing that at a
// temporary directory keeps each run away from the user's own state and from other tests.
TEST(DdtoolDevice, SimulatedProbeKeepsItsStateBetweenInvocations) {
    TempDir home;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}};
    ToolResult w = run_tool(kCalibrate, env);
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_TRUE(fs::exists(home.path() + "/ddtool/sim-probe.json"));
    ToolResult r = run_tool(kReadBack, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("element #3"), std::string::npos) << r.out;

    // A probe of its own in another file: still in its factory state.
    const std::string other = home.path() + "/other.json";
    ToolResult fresh = run_tool(with_device("sim:" + other, kReadBack), env);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("element #1"), std::string::npos) << fresh.out;
    // A read-only run must not create the state file.
    EXPECT_FALSE(fs::exists(other)) << "a read changes nothing, so it writes no state";
}

TEST(DdtoolDevice, LinkFaultsMakeTheReadFailClearly) {
    TempDir home;
    // The fault list makes every exchange go unanswered, so the read fails with exit 1 instead of
    // hanging or printing a value.
    ToolResult r = run_tool(with_device("sim:" + home.path() + "/p.json,faults=all:no-reply", {"read", "parTemperature3"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
}

// Faults set with `sim set` are stored in the state file. `sim show` reports them with the lock
// state but not the protect code, and `sim reset` clears both.
TEST(DdtoolSim, SetShowAndResetPracticeFaults) {
    TempDir home;
    const std::string file = home.path() + "/probe.json";
    ToolResult set = run_tool({"sim", "set", "fault=open:3", "--state", file});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("open:3"), std::string::npos) << set.out;

    ToolResult unlock = run_tool(with_device("sim:" + file, {"write", "parProtectCode=862"}));
    ASSERT_EQ(unlock.status, 0) << unlock.err;
    ToolResult show = run_tool({"--device", "sim:" + file, "sim", "show"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("open:3"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("unlocked"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("862"), std::string::npos) << "the protect code is a secret: " << show.out;

    ToolResult reset = run_tool({"sim", "reset", "--state", file});
    ASSERT_EQ(reset.status, 0) << reset.err;
    show = run_tool({"sim", "show", "--state", file});
    EXPECT_NE(show.out.find("practice faults: none"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("locked (protect code not set)"), std::string::npos) << show.out;

    // An unknown fault kind is refused with exit 2 and named; a key other than fault= points the
    // user to the fault=LIST form.
    ToolResult bad = run_tool({"sim", "set", "fault=melted:3", "--state", file});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("melted"), std::string::npos) << bad.err;
    ToolResult not_fault = run_tool({"sim", "set", "colour=red", "--state", file});
    EXPECT_EQ(not_fault.status, 2);
    EXPECT_NE(not_fault.err.find("fault=LIST"), std::string::npos) << not_fault.err;
}

// `sim serve` on a free loopback port; the URLs it announced.
struct Server {
    // The background process is held by pointer, so a Server can be moved out of serve().
    std::unique_ptr<BackgroundTool> tool;
    // Either URL stays empty if the server did not announce it; callers assert on that.
    std::string tcp, udp;
};

// The server listens on port 0 so the system picks a free port. Only the first line the server
// prints is read, so both URLs must be announced on that line.
Server serve(const std::string& state, bool udp) {
    std::vector<std::string> args{"sim", "serve", "--listen", "127.0.0.1:0", "--state", state};
    if (udp) args.push_back("--udp");
    Server s{std::make_unique<BackgroundTool>(args), "", ""};
    const std::string line = s.tool->read_line();
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)"))) s.tcp = m.str();
    if (std::regex_search(line, m, std::regex(R"(hartip\+udp://127\.0\.0\.1:[0-9]+)"))) s.udp = m.str();
    return s;
}

TEST(DdtoolSimServe, WriteReadAndUploadOverTcpAcrossProcessesThenSavesOnSigterm) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    Server server = serve(state, false);
    ASSERT_FALSE(server.tcp.empty());

    ToolResult w = run_tool(with_device(server.tcp, kCalibrate));
    ASSERT_EQ(w.status, 0) << w.err;
    ToolResult r = run_tool(with_device(server.tcp, kReadBack));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("element #3"), std::string::npos) << r.out;
    const std::string data_set = home.path() + "/dataset.json";
    ToolResult up = run_tool(with_device(server.tcp, {"upload", "-o", data_set}));
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(fs::exists(data_set));

    // While it serves, the probe's state file is locked against the embedded link.
    ToolResult busy = run_tool(with_device("sim:" + state, kReadBack));
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("in use"), std::string::npos) << busy.err;

    // The upload walked through the elements; select one again to see it kept after the stop.
    ToolResult again = run_tool(with_device(server.tcp, {"write", "parProtectCode=862", "parCalibrationSelect=element #7",
                                                         "parZeroAdjust_7=0.25"}));
    ASSERT_EQ(again.status, 0) << again.err;
    // SIGTERM makes the server save its state and exit 0. After that the embedded link can open
    // the file again and must see element #7 that was selected over TCP.
    ToolResult stopped = server.tool->stop(SIGTERM);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_NE(stopped.out.find("state saved"), std::string::npos) << stopped.out;
    ToolResult after = run_tool(with_device("sim:" + state, kReadBack));
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("element #7"), std::string::npos) << after.out;
    // "0.2" matches the zero adjust 0.25 whether it is printed with two decimals or more.
    EXPECT_NE(after.out.find("0.2"), std::string::npos) << after.out;
}

TEST(DdtoolSimServe, ServesUdpToo) {
    TempDir home;
    Server server = serve(home.path() + "/probe.json", true);
    ASSERT_FALSE(server.udp.empty());
    ToolResult r = run_tool(with_device(server.udp, kReadBack));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("element #1"), std::string::npos) << r.out;
    // SIGINT must stop the server with a clean exit as well.
    EXPECT_EQ(server.tool->stop(SIGINT).status, 0);
}

// The failure must be exit 1, a link error rather than a usage error, and it must name the address
// that could not be reached.
TEST(DdtoolDevice, UnreachableServerIsAClearFailure) {
    // Port 1 on loopback: nothing listens there.
    ToolResult r = run_tool({"--device", "hartip://127.0.0.1:1", "read", "parTemperature3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("hartip://127.0.0.1:1"), std::string::npos) << r.err;
}

// tshark's reading of a capture: one line per HART-IP message (message id, sequence number,
// command, response code). Empty when tshark is not installed.
std::string tshark_fields(const std::string& pcap, const std::string& dir) {
    // `command -v` fails when tshark is not on the PATH. The empty result then makes the callers
    // skip the decoding checks.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) return "";
    const std::string out = dir + "/tshark.txt";
    // Traffic on UDP port 5094 is decoded as HART-IP, and only HART-IP messages are kept. Each
    // becomes one tab-separated line of message id, transaction id, command and response code.
    const std::string cmd = "tshark -r '" + pcap + "' -d udp.port==5094,hart_ip -Y hart_ip -T fields -e hart_ip.message_id "
                            "-e hart_ip.transaction_id -e hart_ip.pt.command -e hart_ip.pt.response_code > '" + out + "' 2>/dev/null";
    // A tshark run that fails is treated like a missing tshark: an empty string.
    if (std::system(cmd.c_str()) != 0) return "";
    return read_file(out);
}

// The capture file must come out the same way for the embedded simulated link and for a real
// HART-IP connection to `sim serve`.
TEST(DdtoolCapture, UploadCapturesDecodeAsHartIp) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    Server server = serve(state, false);
    ASSERT_FALSE(server.tcp.empty());
    struct Case {
        std::string name, device;
    } cases[] = {{"embedded", "sim:" + home.path() + "/embedded.json"}, {"hartip", server.tcp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pcap = home.path() + "/" + c.name + ".pcap";
        ToolResult up = run_tool({"--device", c.device, "--capture", pcap, "upload", "-o", home.path() + "/" + c.name + ".json"});
        ASSERT_EQ(up.status, 0) << up.err;
        const std::string bytes = read_file(pcap);
        // 24 bytes is the size of a pcap global header, so anything shorter cannot be a capture.
        ASSERT_GE(bytes.size(), 24u);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xD4);  // pcap magic, little-endian: d4 c3 b2 a1
        EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0xA1);
        const std::string fields = tshark_fields(pcap, home.path());
        if (fields.empty()) continue;  // no tshark here: the file's form is checked above
        std::istringstream lines(fields);
        std::string line;
        int pass_through = 0;
        long last_sequence = -1;
        bool command0 = false;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string id, seq, cmd, rc;
            std::getline(f, id, '\t');
            std::getline(f, seq, '\t');
            std::getline(f, cmd, '\t');
            std::getline(f, rc, '\t');
            if (id == "3") ++pass_through;
            if (id == "3" && cmd == "0") command0 = true;
            // The sequence number must never go down through the capture; equal values are allowed
            // because a reply repeats its request's number.
            const long s = std::stol(seq);
            EXPECT_GE(s, last_sequence) << line;  // a request and its reply share a number
            last_sequence = s;
        }
        // An upload takes many exchanges, so more than ten message-id-3 lines are expected, at
        // least one of them for command 0.
        EXPECT_GT(pass_through, 10) << fields;
        EXPECT_TRUE(command0) << fields;
    }
    EXPECT_EQ(server.tool->stop(SIGTERM).status, 0);
}

}  // namespace
}  // namespace ddc::test

namespace ddc::test {
namespace {

// A codes file next to the module copy, named after it, with a value out of range on its second
// line. The error must name the file and the line but never print the value, and info must still
// run and report that no codes are in force.
TEST(DdtoolSettings, UnusableAccessCodeFileIsReportedWithFileAndLine) {
    TempDir dir;
    const std::string module = dir.path() + "/DDC11_B8_0501.dll";
    // The built module is copied into the temporary directory, so a codes file can sit beside it
    // without touching the real one.
    std::filesystem::copy_file(DDC_MODULE_PATH, module);
    {
        std::ofstream codes(dir.path() + "/DDC11_B8_0501.codes");
        codes << "first_unlock=123\nsecond_unlock=12345\n";  // line 2: out of range
    }
    ToolResult r = run_tool({"--module", module, "info"});
    EXPECT_NE(r.err.find("DDC11_B8_0501.codes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("12345"), std::string::npos) << "a code must not be shown: " << r.err;

    EXPECT_NE(r.out.find("access codes  none in force"), std::string::npos) << r.out;

    // With the codes file removed, info must succeed and give no access-code warning at all.
    std::filesystem::remove(dir.path() + "/DDC11_B8_0501.codes");
    ToolResult fine = run_tool({"--module", module, "info"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err.find("access-code settings"), std::string::npos) << fine.err;
}

// info says which codes are in force, never what they are.
TEST(DdtoolSettings, InfoSaysWhichAccessCodesAreInForce) {
    TempDir dir;
    const std::string module = dir.path() + "/DDC11_B8_0501.dll";
    const std::string codes = dir.path() + "/DDC11_B8_0501.codes";
    std::filesystem::copy_file(DDC_MODULE_PATH, module);
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no settings file
        std::string says;
    } cases[] = {
        {"no file", std::nullopt, "access codes  built-in"},
        {"a usable file", "first_unlock=411\nsecond_unlock=522\nthird=633\n", "access codes  from " + codes},
        {"an empty file", "", "access codes  none in force: " + codes + ":1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a missing file, so an earlier case's file cannot leak into it.
        std::filesystem::remove(codes);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the tool reads it.
        if (c.file) std::ofstream(codes) << *c.file;
        ToolResult r = run_tool({"--module", module, "info"});
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Whichever case applies, neither the codes from the file nor the other listed numbers may
        // appear in the output.
        for (const char* code : {"411", "522", "633", "862", "958", "827"})
            EXPECT_EQ(r.out.find(code), std::string::npos) << code << " shown: " << r.out;
        // The JSON form of info must also carry the access-code status, under the "access_codes"
        // key.
        ToolResult j = run_tool({"--module", module, "--json", "info"});
        EXPECT_NE(j.out.find("\"access_codes\""), std::string::npos) << j.out;
    }
}

}  // namespace
}  // namespace ddc::test
