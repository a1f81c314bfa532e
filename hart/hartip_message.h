// HART-IP messages (version 1): an 8-byte header and a body. Pure functions, no I/O, so the
// parser can be fuzzed and every link (TCP, UDP, captures) shares one codec.
//
// Header, all numbers big-endian:
//   byte 0     version (1)
//   byte 1     message type   (0 request, 1 response, 2 publish, 3 error, 15 NAK)
//   byte 2     message id     (0 session initiate, 1 session close, 2 keep alive, 3 pass-through)
//   byte 3     status         (0 in requests; a response's code, see HipStatus)
//   bytes 4-5  sequence number (a response repeats its request's)
//   bytes 6-7  byte count      (the whole message, header included)
//
// Bodies: session initiate request = master type (1 byte, 1 primary / 0 secondary) + inactivity
// close timer (4 bytes, milliseconds); its response echoes both as the server applied them.
// Pass-through = one HART frame from the delimiter to the check byte (no preambles).
// Session close and keep alive have empty bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ddc::hart {

inline constexpr uint8_t kHipVersion = 1;
inline constexpr std::size_t kHipHeaderSize = 8;
inline constexpr uint16_t kHipDefaultPort = 5094;
// Header plus the longest HART frame (delimiter, 5 address bytes, 3 expansion bytes, command,
// count, 255 data bytes, check byte) with room to spare; anything larger is refused unread.
inline constexpr std::size_t kHipMaxMessage = 1024;

enum class HipType : uint8_t { Request = 0, Response = 1, Publish = 2, Error = 3, Nak = 15 };
enum class HipId : uint8_t { SessionInitiate = 0, SessionClose = 1, KeepAlive = 2, PassThrough = 3 };

// Status codes this layer sends and understands (the header's status byte).
namespace hip_status {
inline constexpr uint8_t kSuccess = 0;
inline constexpr uint8_t kInvalidSelection = 2;     // e.g. a master type other than 0 or 1
inline constexpr uint8_t kTooFewDataBytes = 5;
inline constexpr uint8_t kSetToNearest = 8;         // warning: inactivity timer clamped
inline constexpr uint8_t kVersionNotSupported = 14;
inline constexpr uint8_t kAllSessionsInUse = 15;
inline constexpr uint8_t kAccessRestricted = 16;    // no session yet, or one already initiated
inline constexpr uint8_t kNotImplemented = 64;      // unknown message id
// True for the codes that still carry a usable answer (success and warnings).
bool is_success(uint8_t status);
std::string describe(uint8_t status);
}  // namespace hip_status

inline constexpr uint8_t kPrimaryMaster = 1;
inline constexpr uint8_t kSecondaryMaster = 0;

struct HipHeader {
    uint8_t version = kHipVersion;
    HipType type = HipType::Request;
    uint8_t id = 0;  // a HipId value, kept raw so that unknown ids can be answered
    uint8_t status = 0;
    uint16_t sequence = 0;
    uint16_t byte_count = kHipHeaderSize;
};

struct HipMessage {
    HipHeader header;
    std::vector<uint8_t> body;
};

struct SessionInitiate {
    uint8_t master_type = kPrimaryMaster;
    uint32_t inactivity_ms = 0;
};

// Encoders fill in the version and byte count. Throws std::invalid_argument when the body does
// not fit in kHipMaxMessage.
std::vector<uint8_t> encode_hip(HipType type, HipId id, uint8_t status, uint16_t sequence,
                                std::span<const uint8_t> body = {});
std::vector<uint8_t> encode_session_initiate_body(const SessionInitiate& s);

// Header only, from the first 8 bytes (stream links read the header first to learn the length).
// Refuses a short buffer, a version other than 1, a byte count below 8 or above kHipMaxMessage,
// and a message type outside the five known ones.
struct HipHeaderResult {
    HipHeader header;
    std::string error;  // empty when sound
    bool ok() const { return error.empty(); }
};
HipHeaderResult parse_hip_header(std::span<const uint8_t> bytes);

// Exactly one whole message: the header must parse and the byte count must equal bytes.size().
struct HipParseResult {
    HipMessage message;
    std::string error;
    bool ok() const { return error.empty(); }
};
HipParseResult parse_hip(std::span<const uint8_t> bytes);

// Session initiate body (5 bytes; longer bodies are accepted, the extra ignored).
std::optional<SessionInitiate> parse_session_initiate_body(std::span<const uint8_t> body);

std::string to_string(HipType type);
std::string hip_id_name(uint8_t id);

// Preambles are link-layer filler: HART-IP carries frames without them. These convert between
// an encoded frame (as Transport and Slave see it) and a pass-through body.
std::span<const uint8_t> strip_preambles(std::span<const uint8_t> frame);
std::vector<uint8_t> add_preambles(std::span<const uint8_t> pdu, std::size_t count);

}  // namespace ddc::hart
