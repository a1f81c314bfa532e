// What ddtool keeps on disk, through the binary: nothing acknowledged before it is on disk (a kill
// right after the answer loses nothing), reads write nothing, secrets are kept close, and files
// nobody named never overwrite one another.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/run_tool.h"
#include "support/read_file.h"

namespace ddc::test {
namespace {

namespace fs = std::filesystem;

struct FileId {
    ino_t inode = 0;
    long long mtime_ns = 0;
    bool operator==(const FileId&) const = default;
};

// Which file is in place and when it was last written: every save renames a new file over it.
FileId file_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::vector<std::string> on(const std::string& state, std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", "sim:" + state});
    return args;
}

// --- nothing acknowledged before it is on disk ----------------------------------------------------

// A kill the moment `write` printed its value: the next process reads that value back.
TEST(DdtoolDurability, WriteKilledOnItsPrintedLineLosesNothing) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    ASSERT_EQ(run_tool(on(state, {"write", "parProtectCode=862", "parCalibrationSelect=element #3"})).status, 0);
    for (const char* value : {"0.5", "1.5", "2.5", "3.5"}) {
        SCOPED_TRACE(value);
        // Each invocation starts locked and with the host's own element choice at #1: the code and the
        // choice come first, then the value (printed in that order).
        BackgroundTool w(on(state, {"write", "parProtectCode=862", "parCalibrationSelect=element #3",
                                    std::string("parZeroAdjust_3=") + value}));
        ASSERT_NE(w.read_line().find("parProtectCode"), std::string::npos);
        ASSERT_NE(w.read_line().find("parCalibrationSelect"), std::string::npos);
        const std::string line = w.read_line();
        ASSERT_NE(line.find(value), std::string::npos) << line;
        w.stop(SIGKILL);
        ToolResult r = run_tool(on(state, {"read", "parZeroAdjust"}));  // the element the device has selected: #3
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(value), std::string::npos) << r.out;
    }
}

// One HTTP request to a loopback port, as the configurator's page sends it; the status code.
int http_post(int port, const std::string& path, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    std::ostringstream req;
    req << "POST " << path << " HTTP/1.1\r\nHost: 127.0.0.1:" << port << "\r\nOrigin: " << origin
        << "\r\nCookie: ddc_client=durability-test\r\nContent-Type: application/json\r\nContent-Length: " << body.size()
        << "\r\nConnection: close\r\n\r\n"
        << body;
    const std::string text = req.str();
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::smatch m;
    return std::regex_search(reply, m, std::regex(R"(^HTTP/1\.1 (\d{3}))")) ? std::stoi(m[1]) : -1;
}

// The configurator answers 200 to an unlock and two writes; killed then, the probe keeps all three.
TEST(DdtoolDurability, ServeKilledAfterAnsweredWritesLosesNothing) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    BackgroundTool server(on(state, {"serve", "--listen", "127.0.0.1:0"}));
    int port = 0;
    for (int i = 0; i < 20 && port == 0; ++i) {
        std::smatch m;
        const std::string line = server.read_line();
        if (line.empty()) break;
        if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) port = std::stoi(m[1]);
    }
    ASSERT_NE(port, 0) << "ddtool serve announced no address";
    EXPECT_EQ(http_post(port, "/api/unlock", R"({"code": "862"})"), 200);
    EXPECT_EQ(http_post(port, "/api/write", R"({"name": "parHystereseWidth", "value": "0.75"})"), 200);
    EXPECT_EQ(http_post(port, "/api/write", R"({"name": "tag", "value": "DURA01"})"), 200);
    server.stop(SIGKILL);
    ToolResult r = run_tool(on(state, {"read", "parHystereseWidth", "tag"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0.75"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DURA01"), std::string::npos) << r.out;
    ToolResult show = run_tool({"sim", "show", "--state", state});
    EXPECT_NE(show.out.find("configuration:  unlocked"), std::string::npos) << show.out;
}

// A disk that refuses the state (here: a file-size limit below the state's size, which binds even
// the superuser): the write fails, says the probe did not keep it, and the old state stands.
TEST(DdtoolDurability, AWriteTheStateCannotHoldFailsAndSaysSo) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    ASSERT_EQ(run_tool(on(state, {"write", "parProtectCode=862"})).status, 0);
    const std::string before = read_file(state);
    constexpr rlim_t kLimit = 1500;  // room for the messages, not for a state
    ASSERT_GT(before.size(), kLimit);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
    rlimit small{kLimit, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ToolResult w = run_tool(on(state, {"write", "parProtectCode=862", "parHystereseWidth=1.25"}));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(w.status, 0);
    EXPECT_NE(w.err.find("the simulated probe did not keep the change"), std::string::npos) << w.err;
    EXPECT_EQ(w.out.find("1.25"), std::string::npos) << "not printed as done: " << w.out;
    EXPECT_EQ(read_file(state), before);
    ToolResult r = run_tool(on(state, {"read", "parHystereseWidth"}));
    EXPECT_EQ(r.out.find("1.25"), std::string::npos) << r.out;
}

// --- reads write nothing ----------------------------------------------------------------------------

TEST(DdtoolDurability, ReadsAndAReadOnlyUploadOverHartIpWriteNoState) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    ASSERT_EQ(run_tool(on(state, {"write", "parProtectCode=862", "parCalibrationSelect=element #2"})).status, 0);
    const FileId written = file_id(state);
    const FileId lock = file_id(state + ".lock");
    ToolResult r = run_tool(on(state, {"read", "parTemperature3", "parCalibrationSelect_DEVICE"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_id(state), written);
    EXPECT_EQ(file_id(state + ".lock"), lock) << "the lock file is not even truncated";

    BackgroundTool server({"sim", "serve", "--listen", "127.0.0.1:0", "--state", state});
    std::smatch m;
    const std::string line = server.read_line();
    ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)"))) << line;
    ToolResult up = run_tool({"--device", m.str(), "upload", "-o", home.path() + "/set.json"});
    ASSERT_EQ(up.status, 0) << up.err;
    // The upload selects each element in the device to read its values (a change the probe keeps,
    // so saved before it is answered) and puts the selection back; the stop then has nothing left.
    const FileId after_upload = file_id(state);
    ToolResult stopped = server.stop(SIGTERM);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(file_id(state), after_upload) << "nothing changed, so nothing to save at the stop";
}

// --- damaged state, stale temporaries ---------------------------------------------------------------

TEST(DdtoolDurability, ADamagedStateSaysHowToResetAndResetNeedsNoParse) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    std::ofstream(state) << "{\"format\": \"ddc-sim-probe\", \"version\": 1, \"tank\": ";
    ToolResult r = run_tool(on(state, {"read", "parTemperature3"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ddtool sim reset --state " + state), std::string::npos) << r.err;
    ToolResult reset = run_tool({"sim", "reset", "--state", state});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(run_tool(on(state, {"read", "parTemperature3"})).status, 0);
}

TEST(DdtoolDurability, TheNextWriteRemovesTemporariesAKilledRunLeft) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    const std::string left = home.path() + "/.probe.json.Ab12Cd";
    std::ofstream(left) << "{\"half";
    fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(run_tool(on(state, {"write", "parProtectCode=862"})).status, 0);
    EXPECT_FALSE(fs::exists(left));
}

// --- secrets ----------------------------------------------------------------------------------------

TEST(DdtoolSecrets, StateAndCapturesAreOwnersOnlyAndACaptureWithACodeIsWarnedOf) {
    TempDir home;
    const std::string state = home.path() + "/probe.json";
    const std::string pcap = home.path() + "/unlock.pcap";
    ToolResult u = run_tool_with_input(on(state, {"--capture", pcap, "unlock"}), "862\n");
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_NE(u.err.find("warning: the capture " + pcap + " will hold an access code"), std::string::npos) << u.err;
    EXPECT_EQ(mode_of(pcap), 0600u);
    EXPECT_EQ(mode_of(state), 0600u);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool warned;
    } cases[] = {
        {"a code written", {"write", "parProtectCode=862"}, true},
        {"the code's name in another case", {"read", "parprotectcode_device"}, true},
        {"a plain read", {"read", "parTemperature3"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--capture", home.path() + "/c.pcap"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult r = run_tool(on(state, args));
        EXPECT_EQ(r.err.find("will hold an access code") != std::string::npos, c.warned) << r.err;
        EXPECT_EQ(mode_of(home.path() + "/c.pcap"), 0600u);
    }
}

TEST(DdtoolSecrets, NoErrorRepeatsAnArgumentOfUnlock) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"unlock", "862"},
                                                 std::vector<std::string>{"unlock", "--code=862"},
                                                 std::vector<std::string>{"unlock", "--", "862"}}) {
        SCOPED_TRACE(args.back());
        ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.find("862"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("unlock"), std::string::npos) << r.err;
    }
}

// --- files nobody named -----------------------------------------------------------------------------

// Uploads into a folder are named after the tag and the second: every name the next seconds could
// give is taken already, by files that must survive, and by an upload of a second probe.
TEST(DdtoolFiles, UploadsIntoAFolderNeverOverwriteAnotherFile) {
    TempDir home;
    const std::string folder = home.path() + "/sets";
    fs::create_directory(folder);
    std::set<std::string> decoys;
    const std::time_t now = std::time(nullptr);
    for (int s = -1; s < 30; ++s) {
        std::time_t t = now + s;
        char when[32];
        std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", std::localtime(&t));
        const std::string name = folder + "/TT640-" + when + ".json";
        std::ofstream(name) << "someone else's " << s;
        decoys.insert(name);
    }
    for (const char* probe : {"a.json", "b.json"}) {  // two probes sharing the factory tag
        SCOPED_TRACE(probe);
        ToolResult up = run_tool(on(home.path() + "/" + probe, {"upload", "-o", folder}));
        ASSERT_EQ(up.status, 0) << up.err;
    }
    std::size_t ours = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string p = e.path().string();
        if (decoys.count(p) != 0) EXPECT_EQ(read_file(p).rfind("someone else's ", 0), 0u) << p;
        else ++ours;
    }
    EXPECT_EQ(ours, 2u);
}

}  // namespace
}  // namespace ddc::test
