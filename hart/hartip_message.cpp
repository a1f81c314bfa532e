/*
 * Encodes and decodes HART-IP version 1 messages: it builds headers and session-initiate bodies,
 * checks and splits received messages, and names types, ids and statuses for error text. It also
 * converts between frames with preambles and pass-through bodies. parse_hip calls
 * parse_hip_header, so stream and datagram paths apply the same header checks. Nothing here does
 * I/O or keeps state.
 */
#include "hart/hartip_message.h"

#include <stdexcept>

#include "hart/frame.h"

namespace ddc::hart {

namespace hip_status {
// A warning still carries a usable answer, so kSetToNearest passes along with kSuccess.
bool is_success(uint8_t status) { return status == kSuccess || status == kSetToNearest; }

std::string describe(uint8_t status) {
    switch (status) {
        case kSuccess: return "success";
        case kInvalidSelection: return "invalid selection";
        case kTooFewDataBytes: return "too few data bytes";
        case kSetToNearest: return "set to nearest possible value";
        case kVersionNotSupported: return "version not supported";
        case kAllSessionsInUse: return "all sessions in use";
        case kAccessRestricted: return "access restricted";
        case kNotImplemented: return "not implemented";
        // An unknown code is shown by number, e.g. "status 3".
        default: return "status " + std::to_string(status);
    }
}
}  // namespace hip_status

namespace {
// Accepts exactly the five HipType values: 0 to 3 and 15.
bool known_type(uint8_t t) { return t <= 3 || t == 15; }
// Big-endian: for example, bytes 0x01 0x2C give 300.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
}  // namespace

std::vector<uint8_t> encode_hip(HipType type, HipId id, uint8_t status, uint16_t sequence,
                                std::span<const uint8_t> body) {
    // The byte count includes the header; for example, a 10-byte body gives a total of 18, written
    // as 0x00 0x12.
    const std::size_t total = kHipHeaderSize + body.size();
    // The limit also keeps the total within the 16-bit byte-count field.
    if (total > kHipMaxMessage)
        throw std::invalid_argument("HART-IP message of " + std::to_string(total) + " bytes exceeds " +
                                    std::to_string(kHipMaxMessage));
    std::vector<uint8_t> out{kHipVersion,
                             static_cast<uint8_t>(type),
                             static_cast<uint8_t>(id),
                             status,
                             static_cast<uint8_t>(sequence >> 8),
                             static_cast<uint8_t>(sequence),
                             static_cast<uint8_t>(total >> 8),
                             static_cast<uint8_t>(total)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> encode_session_initiate_body(const SessionInitiate& s) {
    // The timer is written most significant byte first; for example, 60000 ms gives 00 00 EA 60.
    return {s.master_type, static_cast<uint8_t>(s.inactivity_ms >> 24), static_cast<uint8_t>(s.inactivity_ms >> 16),
            static_cast<uint8_t>(s.inactivity_ms >> 8), static_cast<uint8_t>(s.inactivity_ms)};
}

HipHeaderResult parse_hip_header(std::span<const uint8_t> bytes) {
    HipHeaderResult r;
    if (bytes.size() < kHipHeaderSize) {
        r.error = "truncated HART-IP header: " + std::to_string(bytes.size()) + " of 8 bytes";
        return r;
    }
    auto& h = r.header;
    // Fields are filled in before the checks, so a refused header still reports what was read.
    h.version = bytes[0];
    h.id = bytes[2];
    h.status = bytes[3];
    h.sequence = be16(&bytes[4]);
    h.byte_count = be16(&bytes[6]);
    if (h.version != kHipVersion) {
        r.error = "unsupported HART-IP version " + std::to_string(h.version);
        return r;
    }
    if (!known_type(bytes[1])) {
        r.error = "unknown HART-IP message type " + std::to_string(bytes[1]);
        return r;
    }
    // The type is cast only once it is known, so `type` never holds a value HipType does not
    // declare.
    h.type = static_cast<HipType>(bytes[1]);
    if (h.byte_count < kHipHeaderSize) {
        r.error = "HART-IP byte count " + std::to_string(h.byte_count) + " is shorter than the header";
        return r;
    }
    if (h.byte_count > kHipMaxMessage) {
        r.error = "HART-IP byte count " + std::to_string(h.byte_count) + " exceeds " +
                  std::to_string(kHipMaxMessage);
        return r;
    }
    return r;
}

HipParseResult parse_hip(std::span<const uint8_t> bytes) {
    HipParseResult r;
    auto h = parse_hip_header(bytes);
    if (!h.ok()) {
        r.error = std::move(h.error);
        return r;
    }
    // Refuses a buffer with missing or trailing bytes, such as a datagram longer than its byte
    // count.
    if (h.header.byte_count != bytes.size()) {
        r.error = "HART-IP byte count " + std::to_string(h.header.byte_count) + " does not match the " +
                  std::to_string(bytes.size()) + " bytes received";
        return r;
    }
    r.message.header = h.header;
    r.message.body.assign(bytes.begin() + kHipHeaderSize, bytes.end());
    return r;
}

std::optional<SessionInitiate> parse_session_initiate_body(std::span<const uint8_t> body) {
    // Bytes after the first five are ignored.
    if (body.size() < 5) return std::nullopt;
    SessionInitiate s;
    s.master_type = body[0];
    s.inactivity_ms = static_cast<uint32_t>(body[1]) << 24 | static_cast<uint32_t>(body[2]) << 16 |
                      static_cast<uint32_t>(body[3]) << 8 | body[4];
    return s;
}

std::string to_string(HipType type) {
    switch (type) {
        case HipType::Request: return "request";
        case HipType::Response: return "response";
        case HipType::Publish: return "publish";
        case HipType::Error: return "error";
        case HipType::Nak: return "NAK";
    }
    // Reached only for values outside the declared enumerators.
    return "type " + std::to_string(static_cast<int>(type));
}

std::string hip_id_name(uint8_t id) {
    switch (id) {
        case 0: return "session initiate";
        case 1: return "session close";
        case 2: return "keep alive";
        case 3: return "pass-through";
        default: return "message id " + std::to_string(id);
    }
}

std::span<const uint8_t> strip_preambles(std::span<const uint8_t> frame) {
    std::size_t i = 0;
    while (i < frame.size() && frame[i] == kPreamble) ++i;
    // The result is a view into the caller's buffer, not a copy.
    return frame.subspan(i);
}

std::vector<uint8_t> add_preambles(std::span<const uint8_t> pdu, std::size_t count) {
    std::vector<uint8_t> out(count, kPreamble);
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

}  // namespace ddc::hart
