// Captures are checked twice: by an independent decoder (tshark's HART-IP dissector) for what it
// shows, and here from the raw bytes for what it does not check (checksums and byte counts).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "capture_check.h"
#include "hart/capture.h"
#include "hart/hartip_server.h"
#include "link_fixtures.h"
#include "support/atomic_file.h"
#include "support/temp_dir.h"

namespace ddc::hart {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

using namespace capture_check;

// The commands the capture scenario sends and the response codes the tiny slave gives.
void run_scenario(Transport& link, testing::TinySlave& slave) {
    // Each exchange puts a request and its answer into the capture, in the order
    // kExpectedPassThrough lists them; this first one gives the pairs (0, -1) and (0, 0).
    EXPECT_TRUE(link.exchange(encode(make_request(Address::short_form(0), 0))).ok());
    EXPECT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 6, {17}))).ok());
    // With busy set, the next command 1 is answered with code 32 and the repeat with 0, which
    // gives the pairs (1, 32) and then (1, 0) in the expected list.
    slave.busy = 1;
    EXPECT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 1))).ok());  // answered 32
    EXPECT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 1))).ok());
    // Polling address 9 has no device, so the link reports "no reply"; a HART-IP server still
    // answers, with an empty pass-through body that is counted as (-1, -1).
    EXPECT_EQ(link.exchange(encode(make_request(Address::short_form(9), 0))).error, "no reply");
}

// (command, response code) of each pass-through in order: -1 as code for a request, (-1, -1) for
// the empty answer a server gives for a silent device.
const std::vector<std::pair<int, int>> kExpectedPassThrough = {
    {0, -1}, {0, 0}, {6, -1}, {6, 0}, {1, -1}, {1, 32}, {1, -1}, {1, 0}, {0, -1}, {-1, -1},
};

void check_file(const fs::path& file, uint16_t port, bool expect_session,
                const std::vector<std::pair<int, int>>& expected = kExpectedPassThrough) {
    // recheck already fails the test on any bad checksum or byte count, so the loop below only
    // compares the decoded messages.
    const auto messages = recheck(support::read_regular_file(file, 1 << 20));
    std::vector<std::pair<int, int>> pass_through;
    std::vector<uint16_t> request_sequences;
    for (const auto& c : messages) {
        const auto& h = c.message.header;
        // Sequences are collected from every request, session messages included, not only from
        // pass-through ones.
        if (h.type == HipType::Request) request_sequences.push_back(h.sequence);
        if (h.id != 3) continue;
        const auto& f = c.message.body;
        if (f.empty()) {
            pass_through.emplace_back(-1, -1);
            continue;
        }
        // The command byte follows the delimiter and the address, which is 1 byte for a short
        // frame or 5 when bit 7 is set: delimiter 0x02 puts it at index 2, 0x82 at index 6. The
        // response code sits two bytes later, after the byte count.
        const std::size_t cmd = 1 + ((f[0] & 0x80) ? 5 : 1);
        pass_through.emplace_back(f[cmd], h.type == HipType::Response ? f[cmd + 2] : -1);
    }
    EXPECT_EQ(pass_through, expected);
    for (std::size_t i = 1; i < request_sequences.size(); ++i)
        EXPECT_GT(request_sequences[i], request_sequences[i - 1]) << "sequence numbers increase";
    // Only a real HART-IP client opens and closes a session; wrapped links pass false here.
    if (expect_session) {
        ASSERT_GE(messages.size(), 4u);
        EXPECT_EQ(messages.front().message.header.id, 0);  // session initiate first
        EXPECT_EQ(messages.back().message.header.id, 1);   // session close last
    }

    // The raw-byte checks above still run without tshark; only the dissector comparison is
    // skipped.
    if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
    const auto rows = tshark_rows(file, port);
    // Rows are matched to messages by index, so a count mismatch would misalign every comparison
    // below, hence the assert.
    ASSERT_EQ(rows.size(), messages.size()) << "every HART-IP message decodes";
    // The synthetic TCP flows are consistent: no lost, repeated or unseen segments.
    EXPECT_EQ(run_text("timeout 60 tshark -r '" + file.string() + "' -Y tcp.analysis.flags -T fields -e frame.number 2>/dev/null"),
              "");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        const auto& h = messages[i].message.header;
        EXPECT_EQ(rows[i][0], std::to_string(static_cast<int>(h.type)));
        EXPECT_EQ(rows[i][1], std::to_string(h.id));
        EXPECT_EQ(rows[i][2], std::to_string(h.status));
        EXPECT_EQ(rows[i][3], std::to_string(h.sequence));
        EXPECT_EQ(rows[i][4], std::to_string(h.byte_count));
        // Column 7 is _ws.malformed, which stays empty when the dissector decodes the packet
        // cleanly.
        EXPECT_EQ(rows[i][7], "") << "tshark found the packet malformed";
        if (h.id == 3 && !messages[i].message.body.empty()) {
            const auto& f = messages[i].message.body;
            const std::size_t cmd = 1 + ((f[0] & 0x80) ? 5 : 1);
            EXPECT_EQ(rows[i][5], std::to_string(f[cmd]));
            if (h.type == HipType::Response) {
                EXPECT_EQ(rows[i][6], std::to_string(f[cmd + 2]));
            }
        }
    }
}

class Capture : public ::testing::Test {
protected:
    ddc::test::TempDir tmp_;
    // This relies on tmp_ being declared first, so that it is built before dir_ copies its path.
    const fs::path dir_ = tmp_.dir;
};

TEST_F(Capture, HartIpAsItWent) {
    for (bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        testing::TinySlave slave;
        HartIpServerOptions so;
        // Port 0 lets the server take a free port; the real one is read back and handed to tshark
        // through check_file.
        so.port = 0;
        so.tcp = !udp;
        so.udp = udp;
        HartIpServer server(slave, so);
        server.start();
        PcapWriter writer;
        {
            HartIpClientOptions o;
            o.mode = udp ? HipMode::Udp : HipMode::Tcp;
            o.port = udp ? server.udp_port() : server.tcp_port();
            o.keepalive = false;
            o.observer = hip_capture(writer);
            HartIpTransport link(o);
            run_scenario(link, slave);
        }
        const auto file = dir_ / (udp ? "udp.pcap" : "tcp.pcap");
        writer.save(file);
        check_file(file, udp ? server.udp_port() : server.tcp_port(), true);
    }
}

TEST_F(Capture, OtherLinksWrappedAsPassThrough) {
    testing::TinySlave slave;
    InMemoryLink inner(slave);
    PcapWriter writer;
    CapturingTransport link(inner, writer);
    run_scenario(link, slave);
    // All five exchanges count, the unanswered one to address 9 included.
    EXPECT_EQ(link.stats().transactions, 5u);
    const auto file = dir_ / "serial.pcap";
    writer.save(file);
    // The silent device leaves a request without an answer; everything else is paired.
    auto expected = kExpectedPassThrough;
    expected.pop_back();
    // A wrapped link has no server port, so the synthetic packets use kHipDefaultPort, and tshark
    // is told to look there.
    check_file(file, kHipDefaultPort, false, expected);
}

TEST_F(Capture, AFailedSaveLeavesNoFile) {
    PcapWriter writer;
    // A record is written first so that save has something to write; the parent folder "missing"
    // does not exist, so the save must throw and leave no partial file.
    writer.record({}, true, Bytes{1, 2, 3});
    const auto file = dir_ / "missing" / "x.pcap";
    EXPECT_THROW(writer.save(file), support::FileError);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace ddc::hart
