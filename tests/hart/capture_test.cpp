// Captures are checked twice: by an independent decoder (tshark's HART-IP dissector) for what it
// shows, and here from the raw bytes for what it does not check (checksums and byte counts).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "hart/capture.h"
#include "hart/hartip_server.h"
#include "link_fixtures.h"
#include "support/atomic_file.h"

namespace ddc::hart {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Captured {
    bool udp = false;
    uint16_t src_port = 0;
    HipMessage message;
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Walks every record, rechecking the IPv4 header checksum and lengths, the TCP/UDP checksum over
// the pseudo header, the HART-IP byte count and, in pass-through bodies, the HART frame's byte
// count and check byte. Returns the HART-IP messages in order.
std::vector<Captured> recheck(const std::string& file) {
    std::vector<Captured> out;
    const auto* b = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_GE(file.size(), 24u);
    EXPECT_EQ(le32(b), 0xA1B2C3D4u);
    EXPECT_EQ(le32(b + 20), 1u);  // Ethernet
    std::size_t pos = 24;
    while (pos + 16 <= file.size()) {
        const uint32_t len = le32(b + pos + 8);
        EXPECT_EQ(le32(b + pos + 12), len);
        pos += 16;
        if (pos + len > file.size()) {
            ADD_FAILURE() << "record runs past the end of the file";
            break;
        }
        const uint8_t* eth = b + pos;
        pos += len;
        EXPECT_EQ(be16(eth + 12), 0x0800);
        const uint8_t* ip = eth + 14;
        const std::size_t ip_len = be16(ip + 2);
        EXPECT_EQ(ip_len + 14, len);
        EXPECT_EQ(internet_checksum(std::span<const uint8_t>(ip, 20)), 0) << "IPv4 header checksum";
        const uint8_t proto = ip[9];
        const uint8_t* seg = ip + 20;
        const std::size_t seg_len = ip_len - 20;
        const uint32_t pseudo = be16(ip + 12) + be16(ip + 14) + be16(ip + 16) + be16(ip + 18) + proto +
                                static_cast<uint32_t>(seg_len);
        EXPECT_EQ(internet_checksum(std::span<const uint8_t>(seg, seg_len), pseudo), 0) << "transport checksum";
        std::size_t header = 0;
        if (proto == 17) {
            EXPECT_EQ(be16(seg + 4), seg_len) << "UDP length";
            header = 8;
        } else {
            EXPECT_EQ(proto, 6);
            header = static_cast<std::size_t>(seg[12] >> 4) * 4;
        }
        if (seg_len == header) continue;  // handshake and FIN segments
        const std::span<const uint8_t> payload(seg + header, seg_len - header);
        const auto parsed = parse_hip(payload);  // byte count must equal the payload length
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        if (!parsed.ok()) continue;
        if (parsed.message.header.id == 3 && !parsed.message.body.empty()) {
            const auto& f = parsed.message.body;
            const std::size_t addr = (f[0] & 0x80) ? 5 : 1;
            EXPECT_EQ(f.size(), 1 + addr + 2 + f[1 + addr + 1] + 1u) << "HART byte count";
            uint8_t x = 0;
            for (uint8_t v : f) x ^= v;
            EXPECT_EQ(x, 0) << "HART check byte";
        }
        out.push_back({proto == 17, be16(seg), parsed.message});
    }
    EXPECT_EQ(pos, file.size());
    return out;
}

bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// One row per packet that tshark decoded as HART-IP:
// message type, message id, status, sequence, length, command, response code.
std::string run_text(const std::string& cmd) {
    std::string text;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return text;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, p)) text.append(chunk, n);
    ::pclose(p);
    return text;
}

std::vector<std::vector<std::string>> tshark_rows(const fs::path& file, uint16_t port) {
    // Test servers listen on a free port, not 5094: tell the dissector where to look.
    const std::string port_text = std::to_string(port);
    const std::string cmd = "timeout 60 tshark -r '" + file.string() + "' -d tcp.port==" + port_text + ",hart_ip -d udp.port==" +
                            port_text + ",hart_ip -Y hart_ip -T fields -E separator=/t -e hart_ip.message_type -e hart_ip.message_id "
                            "-e hart_ip.status -e hart_ip.transaction_id -e hart_ip.msg_length -e hart_ip.pt.command "
                            "-e hart_ip.pt.response_code -e _ws.malformed 2>/dev/null";
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(run_text(cmd));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        row.resize(8);
        rows.push_back(row);
    }
    return rows;
}

// The commands the capture scenario sends and the response codes the tiny slave gives.
void run_scenario(Transport& link, testing::TinySlave& slave) {
    EXPECT_TRUE(link.exchange(encode(make_request(Address::short_form(0), 0))).ok());
    EXPECT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 6, {17}))).ok());
    slave.busy = 1;
    EXPECT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 1))).ok());  // answered 32
    EXPECT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 1))).ok());
    EXPECT_EQ(link.exchange(encode(make_request(Address::short_form(9), 0))).error, "no reply");
}

// (command, response code) of each pass-through in order: -1 as code for a request, (-1, -1) for
// the empty answer a server gives for a silent device.
const std::vector<std::pair<int, int>> kExpectedPassThrough = {
    {0, -1}, {0, 0}, {6, -1}, {6, 0}, {1, -1}, {1, 32}, {1, -1}, {1, 0}, {0, -1}, {-1, -1},
};

void check_file(const fs::path& file, uint16_t port, bool expect_session,
                const std::vector<std::pair<int, int>>& expected = kExpectedPassThrough) {
    const auto messages = recheck(support::read_regular_file(file, 1 << 20));
    std::vector<std::pair<int, int>> pass_through;
    std::vector<uint16_t> request_sequences;
    for (const auto& c : messages) {
        const auto& h = c.message.header;
        if (h.type == HipType::Request) request_sequences.push_back(h.sequence);
        if (h.id != 3) continue;
        const auto& f = c.message.body;
        if (f.empty()) {
            pass_through.emplace_back(-1, -1);
            continue;
        }
        const std::size_t cmd = 1 + ((f[0] & 0x80) ? 5 : 1);
        pass_through.emplace_back(f[cmd], h.type == HipType::Response ? f[cmd + 2] : -1);
    }
    EXPECT_EQ(pass_through, expected);
    for (std::size_t i = 1; i < request_sequences.size(); ++i)
        EXPECT_GT(request_sequences[i], request_sequences[i - 1]) << "sequence numbers increase";
    if (expect_session) {
        ASSERT_GE(messages.size(), 4u);
        EXPECT_EQ(messages.front().message.header.id, 0);  // session initiate first
        EXPECT_EQ(messages.back().message.header.id, 1);   // session close last
    }

    if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
    const auto rows = tshark_rows(file, port);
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
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ddc-capture-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Capture, HartIpAsItWent) {
    for (bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        testing::TinySlave slave;
        HartIpServerOptions so;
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
    EXPECT_EQ(link.stats().transactions, 5u);
    const auto file = dir_ / "serial.pcap";
    writer.save(file);
    // The silent device leaves a request without an answer; everything else is paired.
    auto expected = kExpectedPassThrough;
    expected.pop_back();
    check_file(file, kHipDefaultPort, false, expected);
}

TEST_F(Capture, AFailedSaveLeavesNoFile) {
    PcapWriter writer;
    writer.record({}, true, Bytes{1, 2, 3});
    const auto file = dir_ / "missing" / "x.pcap";
    EXPECT_THROW(writer.save(file), support::FileError);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace ddc::hart
