// ddtool over a serial line end to end: `sim serve --serial` on one pseudo-terminal, `--device
// serial:` on another, the test carrying the bytes between their masters as a cable would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <mutex>
#include <thread>

#include "hart/pty.h"
#include "tools/run_tool.h"

namespace ddc::test {
namespace {

using ddc::testing::Pty;
using ddc::testing::open_pty;

// Two pseudo-terminals joined master to master: what one side's program writes, the other reads.
// Side b is plugged anew for every client: a pseudo-terminal here takes its line settings once.
class NullModem {
public:
    NullModem() : a_(open_pty()) {
        if (a_.master >= 0) relay_ = std::thread([this] { carry(); });
    }
    ~NullModem() {
        stop_ = true;
        if (relay_.joinable()) relay_.join();
        for (int fd : {a_.master, b_.master})
            if (fd >= 0) ::close(fd);
    }
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;
    bool ok() const { return relay_.joinable(); }
    const std::string& a() const { return a_.slave_path; }
    // A fresh far end for the next client.
    std::string plug_b() {
        std::lock_guard<std::mutex> lock(m_);
        if (b_.master >= 0) ::close(b_.master);
        b_ = open_pty();
        return b_.slave_path;
    }

private:
    void carry() {
        char buf[512];
        while (!stop_) {
            bool rest = true;  // nothing to carry, or no program holds a side: wait a little
            {
                std::lock_guard<std::mutex> lock(m_);
                pollfd fds[2] = {{a_.master, POLLIN, 0}, {b_.master, POLLIN, 0}};
                if (b_.master >= 0 && ::poll(fds, 2, 20) > 0) {
                    for (int i = 0; i < 2; ++i) {
                        if ((fds[i].revents & POLLIN) == 0) continue;
                        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                        if (n > 0) {
                            [[maybe_unused]] const ssize_t w = ::write(fds[1 - i].fd, buf, static_cast<std::size_t>(n));
                            rest = false;
                        }
                    }
                }
            }
            if (rest) ::usleep(2'000);
        }
    }

    Pty a_, b_;
    std::mutex m_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

TEST(DdtoolSerial, WriteThenReadBackAndUploadAcrossTwoProcessesOverAPtyPair) {
    NullModem cable;
    ASSERT_TRUE(cable.ok()) << "no pseudo-terminals here";
    TempDir home;
    BackgroundTool server({"sim", "serve", "--serial", cable.a(), "--state", home.path() + "/probe.json"});
    const std::string announced = server.read_line();
    ASSERT_NE(announced.find("serving the simulated probe on " + cable.a()), std::string::npos) << announced;
    ToolResult w = run_tool({"--device", "serial:" + cable.plug_b(), "write", "parProtectCode=862", "parCalibrationSelect=element #3",
                             "parZeroAdjust_3=0.5"});
    ASSERT_EQ(w.status, 0) << w.err;
    ToolResult r = run_tool({"--device", "serial:" + cable.plug_b(), "read", "parCalibrationSelect_DEVICE", "parZeroAdjust"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("element #3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0.5"), std::string::npos) << r.out;

    // The upload's two hundred transactions would wait 75 ms each for the line to settle; a pty
    // needs no settling, so this one runs without the gap (the reads above ran with the defaults).
    const std::string data_set = home.path() + "/serial.json";
    ToolResult up = run_tool({"--device", "serial:" + cable.plug_b() + ",link-gap=0", "upload", "-o", data_set});
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(std::filesystem::exists(data_set));

    ToolResult stopped = server.stop(SIGTERM);
    EXPECT_EQ(stopped.status, 0) << stopped.out;
    EXPECT_NE(stopped.out.find("state saved"), std::string::npos) << stopped.out;
}

}  // namespace
}  // namespace ddc::test
