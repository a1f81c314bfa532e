/*
 * Builds, encodes and decodes HART frames. make_request and make_reply fill a Frame, where a
 * reply's data begins with response code and device status. encode lays out preambles, delimiter,
 * address bytes, command, byte count, data and an XOR check byte over everything from the
 * delimiter on. decode walks the same layout and reports the first problem as text instead of
 * throwing. reply_mismatch compares a decoded reply with the request it should answer.
 */
#include "hart/frame.h"

#include <stdexcept>

#include "hart/codec.h"

namespace ddc::hart {

Address Address::long_form(uint8_t manufacturer_id, uint8_t device_type, uint32_t device_id) {
    Address a;
    a.manufacturer_id = manufacturer_id;
    a.device_type = device_type;
    a.device_id = device_id;
    return a;
}

Address Address::short_form(uint8_t poll_address) {
    Address a;
    a.is_long = false;
    a.poll_address = poll_address;
    return a;
}

Address Address::broadcast() { return long_form(0, 0, 0); }

// Only the six manufacturer bits are compared, since only they travel on the wire.
bool Address::is_broadcast() const {
    return is_long && (manufacturer_id & kManufacturerMask) == 0 && device_type == 0 && device_id == 0;
}

// Short form is one byte: master bit, burst bit and polling address. Long form is five: flags with
// the manufacturer id, device type, then the 24-bit id most significant first (0x123456 gives
// 0x12, 0x34, 0x56).
std::vector<uint8_t> Address::bytes() const {
    uint8_t first = (primary_master ? kMasterBit : 0) | (burst ? kBurstBit : 0);
    if (!is_long) {
        if (poll_address > kPollMask) throw std::invalid_argument("polling address above 15");
        return {static_cast<uint8_t>(first | poll_address)};
    }
    if (manufacturer_id > kManufacturerMask) throw std::invalid_argument("manufacturer id above 63");
    if (device_id > 0xFFFFFF) throw std::invalid_argument("device id wider than 24 bits");
    return {static_cast<uint8_t>(first | manufacturer_id), device_type, static_cast<uint8_t>(device_id >> 16),
            static_cast<uint8_t>(device_id >> 8), static_cast<uint8_t>(device_id)};
}

// The long-address flag turns 0x02 into 0x82 and 0x06 into 0x86.
uint8_t Frame::delimiter() const {
    const uint8_t base = type == FrameType::Request ? kShortRequest : kShortReply;
    return static_cast<uint8_t>(address.is_long ? base | kLongAddressFlag : base);
}

// Empty for a request or a reply without both status bytes.
std::span<const uint8_t> Frame::payload() const {
    if (type != FrameType::Reply || data.size() < 2) return {};
    return std::span<const uint8_t>(data).subspan(2);
}

Frame make_request(const Address& address, uint8_t command, std::vector<uint8_t> data) {
    return Frame{FrameType::Request, address, command, std::move(data), kMinPreambles};
}

Frame make_reply(const Address& address, uint8_t command, uint8_t response_code, uint8_t device_status,
                 std::span<const uint8_t> payload) {
    std::vector<uint8_t> data;
    data.reserve(2 + payload.size());
    data.push_back(response_code);
    data.push_back(device_status);
    for (uint8_t b : payload) data.push_back(b);
    return Frame{FrameType::Reply, address, command, std::move(data), kMinPreambles};
}

uint8_t checksum(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

std::vector<uint8_t> encode(const Frame& f) {
    if (f.preambles < kMinPreambles || f.preambles > kMaxPreambles)
        throw std::invalid_argument("preamble count outside 5..20");
    if (f.data.size() > 255) throw std::invalid_argument("more than 255 data bytes");
    std::vector<uint8_t> out;
    // Nine covers the largest fixed part: delimiter, five address bytes, command, count and check.
    out.reserve(f.preambles + 9 + f.data.size());  // preambles, delimiter, address, command, count, data, check
    out.assign(f.preambles, kPreamble);
    const std::size_t start = out.size();
    out.push_back(f.delimiter());
    const auto addr = f.address.bytes();
    out.insert(out.end(), addr.begin(), addr.end());
    out.push_back(f.command);
    out.push_back(static_cast<uint8_t>(f.data.size()));
    out.insert(out.end(), f.data.begin(), f.data.end());
    // The check byte covers the bytes from the delimiter onward, excluding the preambles.
    out.push_back(checksum(std::span<const uint8_t>(out).subspan(start)));
    return out;
}

// Each check returns at the first failure, with the partly filled frame and the error text. The
// header check guarantees that in.size() - pos never underflows later.
Decoded decode(std::span<const uint8_t> in, const DecodeLimits& limits) {
    Decoded r;
    auto fail = [&r](std::string why) {
        r.error = std::move(why);
        return r;
    };
    std::size_t pos = 0;
    while (pos < in.size() && in[pos] == kPreamble) ++pos;
    if (pos == in.size()) return fail("truncated: no delimiter after preambles");
    // A buffer of only preambles is reported as truncated before the preamble-count limits are
    // checked.
    if (pos < limits.min_preambles) return fail("too few preambles");
    if (pos > limits.max_preambles) return fail("too many preambles");
    r.frame.preambles = pos;

    const std::size_t start = pos;
    const uint8_t delim = in[pos++];
    switch (delim) {
        case kShortRequest: case kLongRequest: r.frame.type = FrameType::Request; break;
        case kShortReply: case kLongReply: r.frame.type = FrameType::Reply; break;
        default: return fail("wrong delimiter");
    }
    Address& a = r.frame.address;
    a.is_long = (delim & kLongAddressFlag) != 0;
    const std::size_t addr_len = a.is_long ? 5 : 1;
    // address, command and byte count
    if (in.size() - pos < addr_len + 2) return fail("truncated header");
    a.primary_master = (in[pos] & kMasterBit) != 0;
    a.burst = (in[pos] & kBurstBit) != 0;
    if (a.is_long) {
        a.manufacturer_id = in[pos] & kManufacturerMask;
        a.device_type = in[pos + 1];
        a.device_id = uint32_t{in[pos + 2]} << 16 | uint32_t{in[pos + 3]} << 8 | in[pos + 4];
    } else {
        // Bits 4 and 5 of a short address must be clear, so polling addresses are 0..15.
        if ((in[pos] & 0x30) != 0) return fail("polling address above 15");
        a.poll_address = in[pos] & kPollMask;
    }
    pos += addr_len;
    r.frame.command = in[pos++];
    const std::size_t count = in[pos++];
    if (r.frame.type == FrameType::Reply && count < 2)
        return fail("short byte count: a reply carries response code and device status");
    if (in.size() - pos < count) return fail("truncated data");
    // Exactly count bytes left means the data is present but the check byte is not.
    if (in.size() - pos == count) return fail("truncated: missing check byte");
    r.frame.data.assign(in.begin() + static_cast<std::ptrdiff_t>(pos),
                        in.begin() + static_cast<std::ptrdiff_t>(pos + count));
    pos += count;
    // start still points at the delimiter, so the XOR covers delimiter to last data byte and is
    // compared with the next byte.
    if (checksum(in.subspan(start, pos - start)) != in[pos]) return fail("bad checksum");
    ++pos;
    // Anything after the check byte rejects the frame, so the input must hold exactly one frame.
    if (pos != in.size()) return fail("trailing bytes after check byte");
    return r;
}

namespace {

std::string address_text(const Address& a) {
    if (!a.is_long) return "polling address " + std::to_string(a.poll_address);
    return "manufacturer " + hex_number(a.manufacturer_id & 0x3Fu, 2) + ", device type " + hex_number(a.device_type, 2) +
           ", device id " + hex_number(a.device_id & 0xFFFFFFu, 6);
}

}  // namespace

// Checks in order: frame type, device address, master bit, command, status bytes. The first
// difference found is returned, or an empty string when the reply answers the request.
std::string reply_mismatch(const Frame& request, const Frame& reply) {
    if (reply.type != FrameType::Reply) return "the device sent a request, not a reply";
    const Address& want = request.address;
    const Address& got = reply.address;
    // The unique address carries the manufacturer's low six bits; the burst bit only tells that the
    // device bursts, so it is not compared; the master bit must name the master that asked.
    const bool same_device = got.is_long == want.is_long &&
                             (want.is_long ? (got.manufacturer_id & 0x3F) == (want.manufacturer_id & 0x3F) &&
                                                 got.device_type == want.device_type &&
                                                 (got.device_id & 0xFFFFFF) == (want.device_id & 0xFFFFFF)
                                           : got.poll_address == want.poll_address);
    if (!same_device)
        return "reply from another device (" + address_text(got) + ", asked " + address_text(want) + ")";
    if (got.primary_master != want.primary_master)
        return std::string("reply addressed to the ") + (got.primary_master ? "primary" : "secondary") +
               " master, not to this one";
    if (reply.command != request.command)
        return "reply to command " + std::to_string(reply.command) + ", not to command " + std::to_string(request.command);
    if (reply.data.size() < 2) return "reply without its status bytes";
    return {};
}

}  // namespace ddc::hart
