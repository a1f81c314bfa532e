/*
 * Builds a classic pcap capture in memory by wrapping each recorded payload in synthetic Ethernet,
 * IPv4 and TCP or UDP headers. record() takes the writer's mutex and either builds a UDP datagram
 * itself or, for TCP, goes through segment(), which keeps per-flow sequence numbers in tcp_ and
 * sends a three-way handshake before a flow's first data. Both paths end in packet(), which adds
 * the IPv4 and Ethernet headers and a pcap record header and appends the result to records_.
 * contents() puts the global header in front of the records, and save() first closes the TCP flows
 * still open. segment() and packet() expect the caller to hold mutex_.
 */
#include "hart/pcap_writer.h"

#include "support/atomic_file.h"

namespace ddc::hart {

namespace {

// TCP flag bits as they sit in the header's flags byte, and the IPv4 protocol numbers for TCP and
// UDP.
constexpr uint8_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpPsh = 0x08, kTcpAck = 0x10;
constexpr uint8_t kProtoTcp = 6, kProtoUdp = 17;

// put16 and put32 write network byte order (most significant byte first), as the IPv4, TCP and UDP
// headers need.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}
// pcap's own headers are in the writer's byte order; we write little-endian.
void le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

uint32_t pseudo_header_sum(uint32_t src, uint32_t dst, uint8_t proto, std::size_t length) {
    return (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) + proto + static_cast<uint32_t>(length);
}

}  // namespace

// Adds the bytes as big-endian 16-bit words onto `sum`, pads an odd last byte with a zero low
// byte, folds carries until the sum fits 16 bits, then complements it. Bytes 12 34 56 with sum 0
// give 0x1234 + 0x5600 = 0x6834, returned as 0x97CB.
uint16_t internet_checksum(std::span<const uint8_t> bytes, uint32_t sum) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2) sum += static_cast<uint32_t>(bytes.back() << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void PcapWriter::record(const Ipv4Flow& flow, bool from_client, std::span<const uint8_t> payload, TimePoint when) {
    std::lock_guard lock(mutex_);
    if (flow.udp) {
        // UDP header: source port, destination port, length (8 header bytes plus payload) and a
        // zero checksum that is filled in once the sum over the whole datagram is known.
        std::vector<uint8_t> seg;
        put16(seg, from_client ? flow.client_port : flow.server_port);
        put16(seg, from_client ? flow.server_port : flow.client_port);
        put16(seg, static_cast<uint16_t>(8 + payload.size()));
        put16(seg, 0);
        seg.insert(seg.end(), payload.begin(), payload.end());
        const uint32_t src = from_client ? flow.client_address : flow.server_address;
        const uint32_t dst = from_client ? flow.server_address : flow.client_address;
        uint16_t sum = internet_checksum(seg, pseudo_header_sum(src, dst, kProtoUdp, seg.size()));
        if (sum == 0) sum = 0xFFFF;  // zero means "no checksum" in UDP
        // Bytes 6 and 7 of the UDP header hold its checksum.
        seg[6] = static_cast<uint8_t>(sum >> 8);
        seg[7] = static_cast<uint8_t>(sum);
        packet(flow, from_client, seg, when);
        return;
    }
    // A new flow gets a default TcpState. A closed flow is reset, so it gets a fresh handshake
    // from the initial sequence numbers.
    auto [it, fresh] = tcp_.try_emplace(flow);
    if (fresh || it->second.closed) {
        it->second = TcpState{};
        // Each SYN takes one sequence number, so the client's first data goes out at 0x1001 and
        // the server's at 0x8001.
        segment(flow, true, kTcpSyn, {}, when);
        segment(flow, false, kTcpSyn | kTcpAck, {}, when);
        segment(flow, true, kTcpAck, {}, when);
    }
    segment(flow, from_client, kTcpPsh | kTcpAck, payload, when);
}

// Unknown, UDP and already closed flows are left alone, so a second call adds nothing. Otherwise
// the client sends FIN, the server FIN+ACK and the client the last ACK.
void PcapWriter::close_flow(const Ipv4Flow& flow, TimePoint when) {
    std::lock_guard lock(mutex_);
    auto it = tcp_.find(flow);
    if (flow.udp || it == tcp_.end() || it->second.closed) return;
    segment(flow, true, kTcpFin | kTcpAck, {}, when);
    segment(flow, false, kTcpFin | kTcpAck, {}, when);
    segment(flow, true, kTcpAck, {}, when);
    // The flow stays in tcp_; a later record() on it starts over with a handshake.
    it->second.closed = true;
}

void PcapWriter::segment(const Ipv4Flow& flow, bool from_client, uint8_t flags, std::span<const uint8_t> payload,
                         TimePoint when) {
    // Creates a default state when the flow is absent; the caller already holds mutex_.
    auto& st = tcp_[flow];
    uint32_t& mine = from_client ? st.client_next : st.server_next;
    const uint32_t theirs = from_client ? st.server_next : st.client_next;
    std::vector<uint8_t> seg;
    put16(seg, from_client ? flow.client_port : flow.server_port);
    put16(seg, from_client ? flow.server_port : flow.client_port);
    put32(seg, mine);
    // The first SYN acknowledges nothing; every later segment acknowledges all the peer sent.
    put32(seg, (flags & kTcpAck) ? theirs : 0);
    // Data offset in the upper nibble, counted in 32-bit words.
    seg.push_back(5 << 4);  // 20-byte header, no options
    seg.push_back(flags);
    put16(seg, 65535);  // window
    put16(seg, 0);      // checksum, below
    put16(seg, 0);      // urgent pointer
    seg.insert(seg.end(), payload.begin(), payload.end());
    const uint32_t src = from_client ? flow.client_address : flow.server_address;
    const uint32_t dst = from_client ? flow.server_address : flow.client_address;
    // Computed with the checksum field still zero and written to bytes 16 and 17 of the TCP
    // header.
    const uint16_t sum = internet_checksum(seg, pseudo_header_sum(src, dst, kProtoTcp, seg.size()));
    seg[16] = static_cast<uint8_t>(sum >> 8);
    seg[17] = static_cast<uint8_t>(sum);
    // SYN and FIN take one sequence number each.
    mine += static_cast<uint32_t>(payload.size()) + ((flags & (kTcpSyn | kTcpFin)) ? 1 : 0);
    packet(flow, from_client, seg, when);
}

void PcapWriter::packet(const Ipv4Flow& flow, bool from_client, std::span<const uint8_t> seg, TimePoint when) {
    std::vector<uint8_t> frame;
    // Ethernet: locally administered addresses, 02:..:01 for the client and 02:..:02 for the server.
    const uint8_t client_mac[6] = {0x02, 0, 0, 0, 0, 0x01}, server_mac[6] = {0x02, 0, 0, 0, 0, 0x02};
    // Destination MAC comes first, so a client packet is addressed to the server MAC; the source
    // MAC follows.
    frame.insert(frame.end(), from_client ? server_mac : client_mac, (from_client ? server_mac : client_mac) + 6);
    frame.insert(frame.end(), from_client ? client_mac : server_mac, (from_client ? client_mac : server_mac) + 6);
    // EtherType IPv4.
    put16(frame, 0x0800);
    const std::size_t ip_start = frame.size();
    frame.push_back(0x45);  // IPv4, 20-byte header
    frame.push_back(0);
    put16(frame, static_cast<uint16_t>(20 + seg.size()));
    // Identification grows by one per packet across all flows and wraps at 16 bits.
    put16(frame, ip_id_++);
    put16(frame, 0x4000);  // don't fragment
    frame.push_back(64);   // TTL
    frame.push_back(flow.udp ? kProtoUdp : kProtoTcp);
    // Header checksum placeholder; it is computed over the 20 header bytes and stored at offsets
    // 10 and 11.
    put16(frame, 0);
    put32(frame, from_client ? flow.client_address : flow.server_address);
    put32(frame, from_client ? flow.server_address : flow.client_address);
    const uint16_t sum = internet_checksum(std::span<const uint8_t>(frame).subspan(ip_start, 20));
    frame[ip_start + 10] = static_cast<uint8_t>(sum >> 8);
    frame[ip_start + 11] = static_cast<uint8_t>(sum);
    frame.insert(frame.end(), seg.begin(), seg.end());

    // Record header: seconds, microseconds, captured length and original length, which are equal
    // because nothing is cut off.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    std::vector<uint8_t> rec;
    le32(rec, static_cast<uint32_t>(us / 1'000'000));
    le32(rec, static_cast<uint32_t>(us % 1'000'000));
    le32(rec, static_cast<uint32_t>(frame.size()));
    le32(rec, static_cast<uint32_t>(frame.size()));
    rec.insert(rec.end(), frame.begin(), frame.end());
    records_.push_back(std::move(rec));
}

std::string PcapWriter::contents() const {
    std::vector<uint8_t> head;
    le32(head, 0xA1B2C3D4);  // microsecond timestamps
    // File format version 2.4.
    le16(head, 2);
    le16(head, 4);
    le32(head, 0);      // UTC
    le32(head, 0);      // accuracy
    le32(head, 65535);  // snapshot length
    le32(head, 1);      // Ethernet
    std::string out(head.begin(), head.end());
    // The global header is built outside the lock; only records_ is read under it.
    std::lock_guard lock(mutex_);
    for (const auto& r : records_) out.append(r.begin(), r.end());
    return out;
}

// Open flows are collected under the lock and closed after it is released, because close_flow
// locks mutex_ itself and std::mutex cannot be locked twice by one thread.
void PcapWriter::save(const std::filesystem::path& path) {
    std::vector<Ipv4Flow> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [flow, st] : tcp_)
            if (!st.closed) open.push_back(flow);
    }
    for (const auto& f : open) close_flow(f);
    support::write_file_atomically(path, contents(), 0600);  // frames may carry access codes
}

}  // namespace ddc::hart
