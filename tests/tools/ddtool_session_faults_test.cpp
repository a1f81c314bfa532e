// HART-IP sessions at tool level: a shell idle for longer than the server's inactivity timer (the
// client's keep-alive holds the session), a server killed in the middle of an upload, and the
// capture of a whole upload read back from its raw bytes and by tshark.
#include <algorithm>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "hart/capture_check.h"
#include "hart/frame.h"
#include "hart/hartip_client.h"
#include "support/atomic_file.h"
#include "tools/run_tool.h"

namespace ddc::test {
namespace {

namespace fs = std::filesystem;

std::string served_url(BackgroundTool& server) {
    std::smatch m;
    const std::string announced = server.read_line();
    return std::regex_search(announced, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)")) ? m.str() : "";
}

std::size_t occurrences_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(DdtoolKeepAlive, AShellIdleLongerThanTheSessionTimerKeepsItsSession) {
    TempDir home;
    // The server closes any session silent for 0.3 s; the shell waits 1 s at each prompt.
    BackgroundTool server({"sim", "serve", "--listen", "127.0.0.1:0", "--idle", "0.3", "--state", home.path() + "/p.json"});
    const std::string url = served_url(server);
    ASSERT_FALSE(url.empty());
    ToolResult r = type_on_terminal({"--device", url, "shell"}, "ddtool> ",
                                    {"read parTemperature3\r", "read parTemperature3\r", "exit\r"},
                                    {{"TERM", "dumb"}}, 1000);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(occurrences_of(r.out, "parTemperature3  "), 2u) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
    EXPECT_EQ(server.stop(SIGTERM).status, 0);
}

// A client suite whose fixtures keep their sessions open across tests: the simulator holds more
// of them than a field device would. A cap beyond what the machine can hold is refused up front.
TEST(DdtoolSimServe, HoldsTheSessionsAClientSuiteKeepsOpen) {
    TempDir home;
    BackgroundTool server({"sim", "serve", "--listen", "127.0.0.1:0", "--state", home.path() + "/p.json"});
    std::smatch m;
    const std::string announced = server.read_line();
    ASSERT_TRUE(std::regex_search(announced, m, std::regex(R"(hartip://127\.0\.0\.1:([0-9]+))"))) << announced;
    std::vector<std::unique_ptr<hart::HartIpTransport>> kept;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        hart::HartIpClientOptions o;
        o.port = static_cast<uint16_t>(std::stoi(m[1]));
        ASSERT_NO_THROW(kept.push_back(std::make_unique<hart::HartIpTransport>(o)));
        EXPECT_TRUE(kept.back()->exchange(hart::encode(hart::make_request(hart::Address::short_form(0), 0))).ok());
    }
    kept.clear();
    EXPECT_EQ(server.stop(SIGTERM).status, 0);

    const ToolResult r = run_tool({"sim", "serve", "--listen", "127.0.0.1:0", "--max-sessions", "1000000", "--state",
                                   home.path() + "/p.json"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--max-sessions 1000000 is more than this machine can hold"), std::string::npos) << r.err;
}

// A TCP relay between a client and the server that runs `trip` once the client has sent
// `after_bytes`, then carries on until either side closes.
class TrippingRelay {
public:
    TrippingRelay(uint16_t server_port, std::size_t after_bytes, std::function<void()> trip)
        : server_port_(server_port), after_(after_bytes), trip_(std::move(trip)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TrippingRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    bool tripped() const { return tripped_; }

private:
    void run() {
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) client = ::accept(listener_, nullptr, nullptr);
        }
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server_port_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            std::size_t sent = 0;
            char buf[4096];
            for (bool open = true; open && !stop_;) {
                pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(fds, 2, 50) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                    const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                    if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) open = false;
                    if (i == 0 && n > 0 && (sent += static_cast<std::size_t>(n)) >= after_ && !tripped_) {
                        tripped_ = true;
                        trip_();
                    }
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    uint16_t server_port_;
    std::size_t after_;
    std::function<void()> trip_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false}, tripped_{false};
    std::thread thread_;
};

TEST(DdtoolServerKilled, MidUploadTheClientFailsClearlyAndLeavesTheOldDataSet) {
    TempDir home;
    auto server = std::make_unique<BackgroundTool>(
        std::vector<std::string>{"sim", "serve", "--listen", "127.0.0.1:0", "--state", home.path() + "/p.json"});
    const std::string url = served_url(*server);
    ASSERT_FALSE(url.empty());
    const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    // Well into the upload: the connect and identity checks take a few hundred bytes, the upload
    // some two hundred requests of some thirty bytes.
    ToolResult killed;
    TrippingRelay relay(port, 2000, [&] { killed = server->stop(SIGKILL); });
    ASSERT_NE(relay.port(), 0);

    // In a folder of its own: the killed server may leave its own state file's temporary behind.
    const std::string out = home.path() + "/out";
    fs::create_directory(out);
    const std::string data_set = out + "/dataset.json";
    {
        std::ofstream old(data_set);
        old << "the data set saved before\n";
    }
    ToolResult up = run_tool({"--device", "hartip://127.0.0.1:" + std::to_string(relay.port()), "upload", "-o", data_set});
    ASSERT_TRUE(relay.tripped()) << "the upload ended before the server was killed: " << up.out << up.err;
    EXPECT_EQ(killed.status, -1) << "killed by the signal";
    EXPECT_EQ(up.status, 1) << up.out << up.err;
    EXPECT_NE(up.err.find("closed the connection"), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("no data set written"), std::string::npos) << up.err;
    // Every entry after the drop fails for the one reason: said once, not once per entry.
    EXPECT_LT(std::count(up.err.begin(), up.err.end(), '\n'), 12) << up.err;
    std::ifstream in(data_set);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "the data set saved before\n");
    for (const auto& e : fs::directory_iterator(out)) EXPECT_EQ(e.path().filename(), "dataset.json") << "left behind";
}

TEST(DdtoolCapture, AnUploadsCaptureRechecksFromItsBytesAndDecodesInTshark) {
    namespace cc = hart::capture_check;
    TempDir home;
    BackgroundTool server({"sim", "serve", "--listen", "127.0.0.1:0", "--state", home.path() + "/p.json"});
    const std::string url = served_url(server);
    ASSERT_FALSE(url.empty());
    const std::string pcap = home.path() + "/upload.pcap";
    ToolResult up = run_tool({"--device", url, "--capture", pcap, "upload", "-o", home.path() + "/d.json"});
    ASSERT_EQ(up.status, 0) << up.err;

    // Checksums, IPv4/UDP lengths, HART-IP byte counts and the HART frames' byte counts and check
    // bytes, recomputed here: the dissector checks none of them.
    const auto messages = cc::recheck(support::read_regular_file(pcap, 1 << 24));
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages.front().message.header.id, 0);  // session initiate first
    EXPECT_EQ(messages.back().message.header.id, 1);   // session close last
    std::vector<uint16_t> sequences;
    std::size_t pass_through = 0;
    for (const auto& c : messages) {
        if (c.message.header.type != hart::HipType::Request) continue;
        sequences.push_back(c.message.header.sequence);
        pass_through += c.message.header.id == 3 ? 1 : 0;
    }
    EXPECT_GT(pass_through, 100u);
    for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_GT(sequences[i], sequences[i - 1]) << "request " << i;

    if (!cc::have_tshark()) GTEST_SKIP() << "tshark is not installed";
    const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    const auto rows = cc::tshark_rows(pcap, port);
    ASSERT_EQ(rows.size(), messages.size()) << "every HART-IP message decodes";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        const auto& h = messages[i].message.header;
        EXPECT_EQ(rows[i][1], std::to_string(h.id));
        EXPECT_EQ(rows[i][3], std::to_string(h.sequence));
        EXPECT_EQ(rows[i][4], std::to_string(h.byte_count));
        EXPECT_EQ(rows[i][7], "") << "tshark found the packet malformed";
        const auto& f = messages[i].message.body;
        if (h.id != 3 || f.empty()) continue;
        const std::size_t cmd = 1 + ((f[0] & 0x80) ? 5 : 1);
        EXPECT_EQ(rows[i][5], std::to_string(f[cmd]));  // the command sent
        if (h.type == hart::HipType::Response) {
            EXPECT_EQ(rows[i][6], std::to_string(f[cmd + 2]));  // its response code
        }
    }
    EXPECT_EQ(server.stop(SIGTERM).status, 0);
}

}  // namespace
}  // namespace ddc::test
