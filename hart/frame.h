// HART data-link frames: preambles, delimiter, address, command, byte count,
// data and the XOR check byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ddc::hart {

inline constexpr uint8_t kPreamble = 0xFF;
inline constexpr uint8_t kShortRequest = 0x02;  // master to slave, polling address
inline constexpr uint8_t kShortReply = 0x06;
inline constexpr uint8_t kLongRequest = 0x82;   // master to slave, unique address
inline constexpr uint8_t kLongReply = 0x86;
inline constexpr uint8_t kLongAddressFlag = 0x80;  // in the delimiter

// Top bits of the first address byte.
inline constexpr uint8_t kMasterBit = 0x80;  // 1 = primary master, 0 = secondary
inline constexpr uint8_t kBurstBit = 0x40;   // set by a slave in burst mode
inline constexpr uint8_t kManufacturerMask = 0x3F;
inline constexpr uint8_t kPollMask = 0x0F;

// A master always sends at least five, even to a device that asks for fewer.
inline constexpr std::size_t kMinPreambles = 5;
inline constexpr std::size_t kMaxPreambles = 20;

enum class FrameType : uint8_t { Request, Reply };

struct Address {
    bool is_long = true;
    bool primary_master = true;
    bool burst = false;
    uint8_t manufacturer_id = 0;  // low six bits travel on the wire
    uint8_t device_type = 0;
    uint32_t device_id = 0;       // 24 bits
    uint8_t poll_address = 0;     // short frames, 0..15

    static Address long_form(uint8_t manufacturer_id, uint8_t device_type, uint32_t device_id);
    static Address short_form(uint8_t poll_address);
    // All-zero unique address, accepted by every device for command 11.
    static Address broadcast();
    bool is_broadcast() const;
    std::vector<uint8_t> bytes() const;
    friend bool operator==(const Address&, const Address&) = default;
};

struct Frame {
    FrameType type = FrameType::Request;
    Address address;
    uint8_t command = 0;
    std::vector<uint8_t> data;  // a reply's data starts with response code and device status
    std::size_t preambles = kMinPreambles;

    uint8_t delimiter() const;
    // Reply accessors; a decoded reply always has both status bytes.
    uint8_t response_code() const { return data.size() > 0 ? data[0] : 0; }
    uint8_t device_status() const { return data.size() > 1 ? data[1] : 0; }
    std::span<const uint8_t> payload() const;
};

Frame make_request(const Address& address, uint8_t command, std::vector<uint8_t> data = {});
Frame make_reply(const Address& address, uint8_t command, uint8_t response_code, uint8_t device_status,
                 std::span<const uint8_t> payload = {});

// XOR of every byte from the delimiter to the last data byte.
uint8_t checksum(std::span<const uint8_t> delimiter_to_data);

// Throws std::invalid_argument when the frame cannot be put on the wire
// (more than 255 data bytes, preambles outside 5..20, address out of range).
std::vector<uint8_t> encode(const Frame& frame);

struct DecodeLimits {
    std::size_t min_preambles = kMinPreambles;
    std::size_t max_preambles = kMaxPreambles;
};

struct Decoded {
    Frame frame;
    std::string error;  // empty when the frame is sound
    bool ok() const { return error.empty(); }
};

// Accepts exactly one complete frame; everything else is reported, never read past.
Decoded decode(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

// Why `reply` is not the answer to `request`: another device's address (long address: manufacturer,
// device type, device id; short: polling address), another master, another command, or no status
// bytes. Empty when it answers.
std::string reply_mismatch(const Frame& request, const Frame& reply);

}  // namespace ddc::hart
