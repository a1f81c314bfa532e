// Reading a capture file back from its raw bytes, and tshark's reading of it: shared by the link
// level and the tool level capture tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hart/capture.h"
#include "hart/hartip_message.h"
#include "hart/pcap_writer.h"

namespace ddc::hart::capture_check {

namespace fs = std::filesystem;

struct Captured {
    bool udp = false;
    uint16_t src_port = 0;
    HipMessage message;
};

inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Walks every record, rechecking the IPv4 header checksum and lengths, the TCP/UDP checksum over
// the pseudo header, the HART-IP byte count and, in pass-through bodies, the HART frame's byte
// count and check byte. Returns the HART-IP messages in order.
inline std::vector<Captured> recheck(const std::string& file) {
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

inline bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// One row per packet that tshark decoded as HART-IP:
// message type, message id, status, sequence, length, command, response code.
inline std::string run_text(const std::string& cmd) {
    std::string text;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return text;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, p)) text.append(chunk, n);
    ::pclose(p);
    return text;
}

inline std::vector<std::vector<std::string>> tshark_rows(const fs::path& file, uint16_t port) {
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

}  // namespace ddc::hart::capture_check
