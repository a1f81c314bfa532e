/*
 * Encodes and decodes the payloads of I/O system capabilities (command 74) and sub-device identity
 * summary (command 84). Decoders check the values and report problems as an IoReply error string,
 * while encoders throw on bad input. Unique addresses are built from an expanded device type and a
 * 24-bit device id, printed as ten hex digits and parsed back. retarget_request and restore_reply
 * let SubDeviceLink send a short-form request through a gateway to one sub-device's unique address
 * and hand the caller a reply addressed the way its request was.
 */
#include "hart/io_system.h"

#include <stdexcept>

#include "hart/codec.h"

namespace ddc::hart {

namespace {

// Builds an IoReply carrying only an error; its value stays default-constructed.
template <typename T>
IoReply<T> refuse(std::string why) {
    IoReply<T> r;
    r.error = std::move(why);
    return r;
}

// Picks singular or plural wording for error messages, e.g. "1 data byte" or "3 data bytes".
std::string bytes_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " data byte" : " data bytes"); }

}  // namespace

Address SubDeviceSummary::address() const { return unique_address(expanded_device_type, device_id); }

// The field order must match decode_io_capabilities; devices_detected is the only two-byte field.
std::vector<uint8_t> encode_io_capabilities(const IoCapabilities& c) {
    return Writer()
        .u8(c.max_io_cards)
        .u8(c.max_channels_per_card)
        .u8(c.max_sub_devices_per_channel)
        .uint(c.devices_detected, 2)
        .u8(c.max_delayed_responses)
        .u8(c.master_mode)
        .u8(c.retry_count)
        .take();
}

IoReply<IoCapabilities> decode_io_capabilities(std::span<const uint8_t> payload) {
    // Trailing extra bytes are accepted; only a short payload is refused.
    if (payload.size() < kIoCapabilitiesSize)
        return refuse<IoCapabilities>("I/O system capabilities (command 74): " + bytes_text(payload.size()) +
                                      ", expected " + std::to_string(kIoCapabilitiesSize));
    Reader r(payload);
    IoReply<IoCapabilities> out;
    IoCapabilities& c = out.value;
    c.max_io_cards = r.u8();
    c.max_channels_per_card = r.u8();
    c.max_sub_devices_per_channel = r.u8();
    c.devices_detected = static_cast<uint16_t>(r.uint(2));
    c.max_delayed_responses = r.u8();
    c.master_mode = r.u8();
    c.retry_count = r.u8();
    // Zero is refused because, as the message says, the count includes the I/O system itself.
    if (c.devices_detected == 0)
        return refuse<IoCapabilities>("I/O system capabilities (command 74): no device detected, not even the I/O system itself");
    if (c.master_mode > 1)
        return refuse<IoCapabilities>("I/O system capabilities (command 74): master mode " +
                                      std::to_string(c.master_mode) + " (0 secondary or 1 primary)");
    // Example: 2 cards of 4 channels with 8 sub-devices each hold 64, and sub_devices() must not
    // exceed that.
    const std::size_t room = std::size_t{c.max_io_cards} * c.max_channels_per_card * c.max_sub_devices_per_channel;
    if (c.sub_devices() > room)
        return refuse<IoCapabilities>("I/O system capabilities (command 74): " + std::to_string(c.sub_devices()) +
                                      " sub-devices detected, but its cards and channels hold at most " +
                                      std::to_string(room));
    return out;
}

std::vector<uint8_t> encode_sub_device_request(uint16_t index) { return encode_uint(index, 2); }

std::optional<uint16_t> decode_sub_device_request(std::span<const uint8_t> data) {
    // Bytes past the two-byte index are ignored.
    if (data.size() < kSubDeviceRequestSize) return std::nullopt;
    return static_cast<uint16_t>(decode_uint(data.first(2)));
}

std::vector<uint8_t> encode_sub_device_summary(const SubDeviceSummary& s) {
    // Unlike the decoders, encoding throws on bad input instead of returning an error.
    if (s.long_tag.size() > kLongTagSize)
        throw std::invalid_argument("long tag '" + s.long_tag + "' is longer than 32 characters");
    if (s.device_id > 0xFFFFFF) throw std::invalid_argument("device id wider than 24 bits");
    // The tag is zero-padded to kLongTagSize.
    std::vector<uint8_t> tag(kLongTagSize, 0);
    for (std::size_t i = 0; i < s.long_tag.size(); ++i) tag[i] = static_cast<uint8_t>(s.long_tag[i]);
    return Writer()
        .uint(s.index, 2)
        .u8(s.io_card)
        .u8(s.channel)
        .uint(s.manufacturer, 2)
        .uint(s.expanded_device_type, 2)
        .uint(s.device_id, 3)
        .u8(s.universal_revision)
        .bytes(tag)
        .u8(s.device_revision)
        .u8(s.device_profile)
        .uint(s.private_label, 2)
        .take();
}

IoReply<SubDeviceSummary> decode_sub_device_summary(std::span<const uint8_t> payload,
                                                    std::optional<uint16_t> expected_index) {
    const std::string what = "sub-device identity summary (command 84): ";
    if (payload.size() < kSubDeviceSummarySize)
        return refuse<SubDeviceSummary>(what + bytes_text(payload.size()) + ", expected " +
                                        std::to_string(kSubDeviceSummarySize));
    Reader r(payload);
    IoReply<SubDeviceSummary> out;
    SubDeviceSummary& s = out.value;
    s.index = static_cast<uint16_t>(r.uint(2));
    s.io_card = r.u8();
    s.channel = r.u8();
    s.manufacturer = static_cast<uint16_t>(r.uint(2));
    s.expanded_device_type = static_cast<uint16_t>(r.uint(2));
    s.device_id = r.uint(3);
    s.universal_revision = r.u8();
    // The tag is viewed in place at offset 12, after index, card, channel, manufacturer, type, id
    // and revision (2+1+1+2+2+3+1); the loop only moves the reader past it.
    const auto tag = payload.subspan(12, kLongTagSize);
    for (std::size_t i = 0; i < kLongTagSize; ++i) r.u8();
    s.device_revision = r.u8();
    s.device_profile = r.u8();
    s.private_label = static_cast<uint16_t>(r.uint(2));

    // Checked before the address checks, so an index mismatch is reported first.
    if (expected_index && s.index != *expected_index)
        return refuse<SubDeviceSummary>(what + "answers for index " + std::to_string(s.index) + ", asked for " +
                                        std::to_string(*expected_index));
    if (s.expanded_device_type > 0x3FFF)
        return refuse<SubDeviceSummary>(what + "expanded device type " + hex_number(s.expanded_device_type, 4) +
                                        " gives no unique address (its top two bits are set)");
    if (s.expanded_device_type == 0 && s.device_id == 0)
        return refuse<SubDeviceSummary>(what + "index " + std::to_string(s.index) +
                                        " has the all-zero (broadcast) address");
    // end is the first zero byte, or the full length when the tag has none.
    std::size_t end = 0;
    while (end < tag.size() && tag[end] != 0) ++end;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        const uint8_t c = tag[i];
        // After the first zero only zeros may follow; e.g. "AB", a zero, then "C" is refused at
        // byte 15.
        if (i >= end && c != 0)
            return refuse<SubDeviceSummary>(what + "long tag has text after its padding (byte " +
                                            std::to_string(12 + i) + ")");
        // Before the first zero, C0 controls and the 0x7F–0x9F range are refused; bytes from 0xA0
        // up pass.
        if (i < end && (c < 0x20 || (c >= 0x7F && c < 0xA0)))
            return refuse<SubDeviceSummary>(what + "long tag has control character " + hex_number(c, 2) +
                                            " at byte " + std::to_string(12 + i));
    }
    s.long_tag.assign(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(end));
    // Some devices pad with blanks instead.
    s.long_tag = trim_right(s.long_tag);
    return out;
}

Address unique_address(uint16_t expanded_device_type, uint32_t device_id) {
    if (expanded_device_type > 0x3FFF)
        throw std::invalid_argument("expanded device type " + hex_number(expanded_device_type, 4) +
                                    " uses the top two bits, which a unique address has not");
    if (device_id > 0xFFFFFF) throw std::invalid_argument("device id wider than 24 bits");
    // The two type bytes, high then low, go in the manufacturer and device-type places, followed
    // by the 24-bit id.
    return Address::long_form(static_cast<uint8_t>(expanded_device_type >> 8),
                              static_cast<uint8_t>(expanded_device_type & 0xFF), device_id);
}

std::string unique_address_text(const Address& a) {
    static const char* digits = "0123456789ABCDEF";
    // Masking with kManufacturerMask keeps the master and burst bits out of the text, matching the
    // check in parse_unique_address.
    const uint8_t bytes[5] = {static_cast<uint8_t>(a.manufacturer_id & kManufacturerMask), a.device_type,
                              static_cast<uint8_t>(a.device_id >> 16), static_cast<uint8_t>(a.device_id >> 8),
                              static_cast<uint8_t>(a.device_id)};
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

IoReply<Address> parse_unique_address(std::string_view text) {
    // Error messages quote at most 24 characters of the input.
    const std::string shown(text.substr(0, 24));
    if (text.size() != 10)
        return refuse<Address>("a unique address is ten hex digits, not '" + shown + "' (" +
                               std::to_string(text.size()) + " characters)");
    uint8_t bytes[5] = {};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0)
            return refuse<Address>("unique address '" + shown + "': '" + std::string(1, c) + "' is not a hex digit");
        // Two hex digits per byte, high nibble first; e.g. "1A" gives 0x1A.
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | v);
    }
    if (bytes[0] > kManufacturerMask)
        return refuse<Address>("unique address '" + shown +
                               "': its first byte is at most 3F (the top two bits are the master and burst bits)");
    IoReply<Address> out;
    out.value = Address::long_form(bytes[0], bytes[1],
                                   uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 8 | bytes[4]);
    // The broadcast check runs on the built address.
    if (out.value.is_broadcast())
        return refuse<Address>("unique address '" + shown + "' is the broadcast address, which names no one device");
    return out;
}

std::vector<uint8_t> retarget_request(std::span<const uint8_t> request, const Address& unique) {
    Decoded d = decode(request);
    // Only well-formed short-form requests are rewritten; anything else is passed through
    // unchanged.
    if (!d.ok() || d.frame.type != FrameType::Request || d.frame.address.is_long)
        return {request.begin(), request.end()};
    Address to = unique;
    // Keeps the caller's master bit and clears burst in the outgoing address.
    to.primary_master = d.frame.address.primary_master;
    to.burst = false;
    d.frame.address = to;
    return encode(d.frame);
}

std::vector<uint8_t> restore_reply(std::span<const uint8_t> request, std::span<const uint8_t> reply,
                                   const Address& unique) {
    const Decoded asked = decode(request);
    Decoded got = decode(reply);
    // Only a long-form reply to a well-formed short-form request is rewritten.
    if (!asked.ok() || asked.frame.address.is_long || !got.ok() || !got.frame.address.is_long)
        return {reply.begin(), reply.end()};
    Address& a = got.frame.address;
    if ((a.manufacturer_id & kManufacturerMask) != (unique.manufacturer_id & kManufacturerMask) ||
        a.device_type != unique.device_type || a.device_id != unique.device_id)
        return {reply.begin(), reply.end()};  // someone else answered: the caller's address check sees it
    // The reply gets the request's short address back, with the reply's own master and burst bits.
    Address back = asked.frame.address;
    back.primary_master = a.primary_master;
    back.burst = a.burst;
    a = back;
    return encode(got.frame);
}

ExchangeResult SubDeviceLink::exchange(std::span<const uint8_t> request) {
    const auto sent = retarget_request(request, unique_);
    ExchangeResult r = gateway_.exchange(sent);
    if (r.ok()) r.reply = restore_reply(request, r.reply, unique_);
    // record gets the size of the frame actually sent, after retargeting.
    record(sent.size(), r);
    return r;
}

}  // namespace ddc::hart
