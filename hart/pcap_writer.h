// Capture files (classic pcap, Ethernet link type) of HART-IP traffic, readable by the usual
// network analysers.
//
// Payloads are wrapped in synthetic Ethernet/IPv4/TCP or UDP headers with correct lengths and
// checksums. A TCP flow gets a three-way handshake before its first segment, sequence and
// acknowledgement numbers that grow with the bytes carried, and a FIN exchange when it is closed
// (save() closes every flow still open). Packets are kept in memory; save() writes the whole file
// atomically, so a crash never leaves half a capture.
//
// Thread-safe: the HART-IP client reports keep-alives from its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace ddc::hart {

struct Ipv4Flow {
    uint32_t client_address = 0x7F000001;  // host byte order: 127.0.0.1
    uint16_t client_port = 50000;
    uint32_t server_address = 0x7F000001;
    uint16_t server_port = 5094;
    bool udp = false;
    auto key() const { return std::tie(client_address, client_port, server_address, server_port, udp); }
    friend bool operator<(const Ipv4Flow& a, const Ipv4Flow& b) { return a.key() < b.key(); }
};

class PcapWriter {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // One message from client to server (from_client) or back.
    void record(const Ipv4Flow& flow, bool from_client, std::span<const uint8_t> payload,
                TimePoint when = std::chrono::system_clock::now());
    // Ends a TCP flow with FIN from both sides; nothing for UDP.
    void close_flow(const Ipv4Flow& flow, TimePoint when = std::chrono::system_clock::now());

    // The capture so far (flows left open stay open in it).
    std::string contents() const;
    // Closes open flows and writes the file atomically; throws support::FileError.
    void save(const std::filesystem::path& path);

private:
    struct TcpState {
        uint32_t client_next = 0x1000;  // next sequence number each side sends
        uint32_t server_next = 0x8000;
        bool closed = false;
    };
    void segment(const Ipv4Flow& flow, bool from_client, uint8_t flags, std::span<const uint8_t> payload, TimePoint when);
    void packet(const Ipv4Flow& flow, bool from_client, std::span<const uint8_t> transport_segment, TimePoint when);

    mutable std::mutex mutex_;
    std::map<Ipv4Flow, TcpState> tcp_;
    std::vector<std::vector<uint8_t>> records_;  // each: pcap record header + frame
    uint16_t ip_id_ = 1;
};

// Ones' complement sum used by IPv4, TCP and UDP (exposed for tests that recheck captures).
uint16_t internet_checksum(std::span<const uint8_t> bytes, uint32_t initial = 0);

}  // namespace ddc::hart
