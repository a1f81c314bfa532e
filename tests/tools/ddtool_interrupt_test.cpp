// Ctrl-C through the binary: a download stopped between two writes says what was written and what
// was not and leaves the device protected; the shell drops the line being typed and goes on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <string>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/hartip_server.h"
#include "simulator/probe_simulator.h"
#include "tools/run_tool.h"

namespace ddc::test {
namespace {

constexpr std::uint8_t kWriteParameter = 145;

// The simulated probe behind HART-IP; the person at the keyboard presses Ctrl-C while the device
// handles the n-th parameter write (the tool sees it while it waits for that reply).
class InterruptedProbe final : public hart::Slave {
public:
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        const hart::Decoded d = hart::decode(request);
        if (d.ok() && d.frame.command == kWriteParameter && ++writes_ == interrupt_at_ && pid_ > 0) ::kill(pid_, SIGINT);
        return probe.handle(request);
    }
    // Ctrl-C at the n-th parameter write from now on, to `pid`.
    void arm(int n, int pid) {
        writes_ = 0;
        pid_ = pid;
        interrupt_at_ = n;
    }
    sim::ProbeSimulator probe;

private:
    std::atomic<int> writes_{0}, pid_{0}, interrupt_at_{0};
};

TEST(DdtoolInterrupt, CtrlCMidDownloadSaysWhatWasWrittenAndPutsTheProtectionBack) {
    InterruptedProbe device;
    hart::HartIpServer server{device, hart::HartIpServerOptions{.port = 0}};
    server.start();
    const std::string url = "hartip://127.0.0.1:" + std::to_string(server.tcp_port());
    TempDir dir;
    const std::string file = dir.path() + "/set.json";
    ASSERT_EQ(run_tool({"--device", url, "upload", "-o", file}).status, 0);

    BackgroundTool download({"--device", url, "download", "--json", file});
    device.arm(10, download.pid());  // the unlock and a few values first
    const ToolResult r = download.stop(0);  // no signal of ours: waits for the end
    EXPECT_EQ(r.status, 1) << r.out;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_FALSE(doc["completed"].get<bool>());
    EXPECT_EQ(doc["stopped"], "the user asked it to stop");
    EXPECT_FALSE(doc["written"].empty()) << "the values written before Ctrl-C are listed";
    std::size_t stopped = 0;
    for (const auto& n : doc["not_written"])
        if (n["reason"] == "the user asked it to stop") ++stopped;
    EXPECT_GT(stopped, 0u) << r.out;
    EXPECT_FALSE(device.probe.unlocked()) << "the protection was put back";
}

TEST(DdtoolInterrupt, CtrlCInTheShellDropsTheLineAndKeepsTheShellAndItsAccessLevel) {
    TempDir home;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}};
    const ToolResult r = type_on_terminal({"shell"}, "ddtool> ",
                                          {"write parProtectCode=862\r", "write tag=DROPPED\x03",
                                           "write parHystereseWidth=0.3\r", "read tag\r", "exit\r"},
                                          env);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("parHystereseWidth  0.300"), std::string::npos) << "the shell went on, unlocked: " << r.out;
    EXPECT_EQ(r.out.find("tag  DROPPED"), std::string::npos) << "the line was dropped: " << r.out;
}

}  // namespace
}  // namespace ddc::test
