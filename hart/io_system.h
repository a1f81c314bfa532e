// The commands a master uses to find the devices behind an I/O system (a multiplexer or a HART-IP
// gateway), and the addressing of one of those sub-devices through it.
//
// Command 74, read I/O system capabilities: no request data; the reply (8 bytes)
//   byte 0     maximum number of I/O cards
//   byte 1     maximum number of channels per I/O card
//   byte 2     maximum number of sub-devices per channel
//   bytes 3-4  number of devices detected, the I/O system itself included
//   byte 5     maximum number of delayed responses the I/O system supports
//   byte 6     master mode on its channels (0 secondary, 1 primary)
//   byte 7     retry count it uses towards a sub-device
//
// Command 84, read sub-device identity summary: request = sub-device index (2 bytes; index 0 is
// the I/O system itself); the reply (48 bytes)
//   bytes 0-1    the sub-device index, as asked
//   byte 2       I/O card
//   byte 3       channel
//   bytes 4-5    manufacturer id
//   bytes 6-7    expanded device type
//   bytes 8-10   device id
//   byte 11      universal command revision
//   bytes 12-43  long tag, 32 Latin-1 characters, padded with NUL
//   byte 44      device revision
//   byte 45      device profile
//   bytes 46-47  private label distributor
// An index past the devices detected is refused with response code 2 (invalid selection), a
// request with fewer than 2 data bytes with 5 (too few data bytes).
//
// A sub-device is reached through the I/O system by long-frame addressing with its unique address:
// the low 14 bits of its expanded device type (the top two bits of the first byte are the master
// and burst bits), then its 24-bit device id. A device of universal revision 5 or older has the
// expanded device type manufacturer << 8 | device type, so its address is the one it has always had.
//
// Every decoder takes the reply's payload (the data after response code and device status) and
// reports what is wrong in words; none throws or reads past its input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/frame.h"
#include "hart/transport.h"

namespace ddc::hart {

inline constexpr uint8_t kCmdReadIoCapabilities = 74;
inline constexpr uint8_t kCmdReadSubDeviceSummary = 84;
inline constexpr std::size_t kIoCapabilitiesSize = 8;
inline constexpr std::size_t kSubDeviceRequestSize = 2;
inline constexpr std::size_t kSubDeviceSummarySize = 48;
inline constexpr std::size_t kLongTagSize = 32;
// Command 0's flags bit of a device that bridges to other devices, and the device profile of an
// I/O system.
inline constexpr uint8_t kFlagProtocolBridge = 0x04;
inline constexpr uint8_t kProfileIoSystem = 4;
inline constexpr uint8_t kProfileProcessDevice = 1;

struct IoCapabilities {
    uint8_t max_io_cards = 1;
    uint8_t max_channels_per_card = 1;
    uint8_t max_sub_devices_per_channel = 1;
    uint16_t devices_detected = 1;  // the I/O system itself included
    uint8_t max_delayed_responses = 0;
    uint8_t master_mode = 1;  // 1 primary
    uint8_t retry_count = 3;

    uint16_t sub_devices() const { return devices_detected == 0 ? 0 : static_cast<uint16_t>(devices_detected - 1); }
    friend bool operator==(const IoCapabilities&, const IoCapabilities&) = default;
};

struct SubDeviceSummary {
    uint16_t index = 0;
    uint8_t io_card = 0;
    uint8_t channel = 0;
    uint16_t manufacturer = 0;
    uint16_t expanded_device_type = 0;
    uint32_t device_id = 0;  // 24 bits
    uint8_t universal_revision = 0;
    std::string long_tag;    // at most 32 characters, without the padding
    uint8_t device_revision = 0;
    uint8_t device_profile = 0;
    uint16_t private_label = 0;

    // The long-frame address the I/O system forwards to this device.
    Address address() const;
    friend bool operator==(const SubDeviceSummary&, const SubDeviceSummary&) = default;
};

// A decoded reply, or why it cannot be used.
template <typename T>
struct IoReply {
    T value{};
    std::string error;  // empty when sound
    bool ok() const { return error.empty(); }
};

std::vector<uint8_t> encode_io_capabilities(const IoCapabilities& caps);
// Refuses a reply shorter than 8 bytes, one that counts no device at all (it counts itself), a
// master mode other than 0 or 1, and more sub-devices than its cards and channels have room for.
// Later revisions may append bytes; they are ignored.
IoReply<IoCapabilities> decode_io_capabilities(std::span<const uint8_t> payload);

std::vector<uint8_t> encode_sub_device_request(uint16_t index);
// The index asked for; nullopt when the request has fewer than 2 data bytes.
std::optional<uint16_t> decode_sub_device_request(std::span<const uint8_t> data);
// Throws std::invalid_argument for what the reply cannot carry: a long tag of more than 32
// characters, a device id wider than 24 bits.
std::vector<uint8_t> encode_sub_device_summary(const SubDeviceSummary& summary);
// Refuses a reply shorter than 48 bytes, another index than `expected_index` (when given), an
// expanded device type or device id that gives no usable unique address (top bits set, all zero),
// and a long tag with control characters or text after its padding.
IoReply<SubDeviceSummary> decode_sub_device_summary(std::span<const uint8_t> payload,
                                                    std::optional<uint16_t> expected_index = std::nullopt);

// The unique (long-frame) address of a device. Throws std::invalid_argument when the expanded device
// type uses its top two bits or the device id is wider than 24 bits.
Address unique_address(uint16_t expanded_device_type, uint32_t device_id);
// Ten upper-case hex digits, the five address bytes without the master and burst bits.
std::string unique_address_text(const Address& address);
// Reads ten hex digits (either case); the error says what is wrong: length, a digit, master or
// burst bits set in the first byte, or the all-zero broadcast address.
IoReply<Address> parse_unique_address(std::string_view text);

// A request frame to a polling address turned into one to `unique`, and the reply back into the
// polling-address reply the caller expects: how a master that polls a device (command 0 at
// address 0) reaches one sub-device behind an I/O system. Frames already in long form, and
// anything that does not decode, pass unchanged (the device judges them).
std::vector<uint8_t> retarget_request(std::span<const uint8_t> request, const Address& unique);
std::vector<uint8_t> restore_reply(std::span<const uint8_t> request, std::span<const uint8_t> reply,
                                   const Address& unique);

// A link to one sub-device over the link to its I/O system (borrowed; it must outlive this one).
class SubDeviceLink final : public Transport {
public:
    SubDeviceLink(Transport& gateway, const Address& unique) : gateway_(gateway), unique_(unique) {}
    ExchangeResult exchange(std::span<const uint8_t> request) override;
    const Address& unique() const { return unique_; }

private:
    Transport& gateway_;
    Address unique_;
};

}  // namespace ddc::hart
