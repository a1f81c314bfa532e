/*
 * Tests the I/O-system helpers: byte encoders and decoders for the capabilities record, the
 * 48-byte sub-device summary and the 2-byte sub-device index. It also covers the unique address
 * built from expanded device type and device id, with its ten-digit text form, and the hartip URL
 * option that names a sub-device. SubDeviceLink is exercised too: it sends short-address requests
 * to one device's unique address over another link. Decoders return a value with ok() and an error
 * string, and most checks match only a fragment of that string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hart/hartip_client.h"
#include "hart/io_system.h"
#include "simulator/probe_simulator.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(IoSystem, CapabilitiesHaveTheirByteLayout) {
    // devices_detected is encoded as two big-endian bytes after the three size bytes, so 0x0133
    // becomes 0x01, 0x33.
    const IoCapabilities caps{.max_io_cards = 8, .max_channels_per_card = 16, .max_sub_devices_per_channel = 4,
                              .devices_detected = 0x0133, .max_delayed_responses = 3, .master_mode = 1,
                              .retry_count = 2};
    EXPECT_EQ(encode_io_capabilities(caps), (Bytes{8, 16, 4, 0x01, 0x33, 3, 1, 2}));
    const auto back = decode_io_capabilities(encode_io_capabilities(caps));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value, caps);
    // sub_devices() is devices_detected minus one, because the I/O system counts itself: 0x0133 -
    // 1 = 0x0132.
    EXPECT_EQ(back.value.sub_devices(), 0x0132);
    // A later revision's extra bytes are ignored.
    Bytes longer = encode_io_capabilities(caps);
    longer.push_back(9);
    EXPECT_TRUE(decode_io_capabilities(longer).ok());
}

TEST(IoSystem, SummaryHasItsByteLayout) {
    const SubDeviceSummary s{.index = 0x0102, .io_card = 1, .channel = 7, .manufacturer = 0x0011,
                             .expanded_device_type = 0x11B8, .device_id = 0x05A3C1, .universal_revision = 5,
                             .long_tag = "TT1-007", .device_revision = 5, .device_profile = 1,
                             .private_label = 0x0011};
    // Layout: index (2 bytes), card, channel, manufacturer (2), expanded type (2), device id (3)
    // and universal revision fill bytes 0 to 11. The tag takes bytes 12 to 43, zero-padded. Device
    // revision, profile and a 2-byte private label end the record at 48 bytes.
    const Bytes wire = encode_sub_device_summary(s);
    ASSERT_EQ(wire.size(), kSubDeviceSummarySize);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 12),
              (Bytes{0x01, 0x02, 1, 7, 0x00, 0x11, 0x11, 0xB8, 0x05, 0xA3, 0xC1, 5}));
    EXPECT_EQ(std::string(wire.begin() + 12, wire.begin() + 19), "TT1-007");
    EXPECT_EQ(wire[19], 0);  // padding
    EXPECT_EQ(wire[43], 0);
    EXPECT_EQ(Bytes(wire.begin() + 44, wire.end()), (Bytes{5, 1, 0x00, 0x11}));
    // Passing the expected index also makes the decoder check that the record answers for that
    // index.
    const auto back = decode_sub_device_summary(wire, 0x0102);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value, s);
    // The address is built from the expanded type split into two bytes plus the device id. The
    // manufacturer field plays no part in it.
    EXPECT_EQ(back.value.address(), Address::long_form(0x11, 0xB8, 0x05A3C1));
    // A full-length tag and a blank-padded one.
    SubDeviceSummary full = s;
    // A 32-character tag fills the field with no padding byte at all, and it must still decode in
    // full.
    full.long_tag = std::string(32, 'X');
    EXPECT_EQ(decode_sub_device_summary(encode_sub_device_summary(full)).value.long_tag, full.long_tag);
    Bytes blanks = wire;
    // Space padding instead of zero padding must decode to the same trimmed tag.
    std::fill(blanks.begin() + 19, blanks.begin() + 44, ' ');
    EXPECT_EQ(decode_sub_device_summary(blanks).value.long_tag, "TT1-007");
    SubDeviceSummary too_long = s;
    too_long.long_tag = std::string(33, 'X');
    EXPECT_THROW(encode_sub_device_summary(too_long), std::invalid_argument);
    SubDeviceSummary too_wide = s;
    // 0x1000000 needs 25 bits, one more than the 3-byte field holds.
    too_wide.device_id = 0x1000000;
    EXPECT_THROW(encode_sub_device_summary(too_wide), std::invalid_argument);
}

TEST(IoSystem, SubDeviceRequestCarriesTheIndex) {
    EXPECT_EQ(encode_sub_device_request(0x0203), (Bytes{0x02, 0x03}));
    // The index is big-endian, and bytes after the first two are ignored. Fewer than two bytes
    // give no index.
    EXPECT_EQ(decode_sub_device_request(Bytes{0x02, 0x03, 0xFF}), 0x0203);
    EXPECT_EQ(decode_sub_device_request(Bytes{0x02}), std::nullopt);
    EXPECT_EQ(decode_sub_device_request(Bytes{}), std::nullopt);
}

TEST(IoSystem, MalformedCapabilitiesAreRefusedInWords) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* error_part;
    };
    // In 'counts nothing', a count of 0 does not even include the I/O system. In 'more than room',
    // 1 card x 2 channels x 2 per channel gives space for 4, while 6 detected means 5 sub-devices.
    // In 'no cards', zero cards leaves room for 0, yet 1 sub-device is claimed.
    const Case cases[] = {
        {"empty", {}, "0 data bytes, expected 8"},
        {"one short", {1, 16, 4, 0, 2, 0, 1}, "7 data bytes"},
        {"counts nothing", {1, 16, 4, 0, 0, 0, 1, 3}, "not even the I/O system itself"},
        {"master mode 2", {1, 16, 4, 0, 2, 0, 2, 3}, "master mode 2"},
        {"more than room", {1, 2, 2, 0, 6, 0, 1, 3}, "5 sub-devices detected, but its cards and channels hold at most 4"},
        {"no cards", {0, 16, 4, 0, 2, 0, 1, 3}, "hold at most 0"},
    };
    for (const Case& c : cases) {
        const auto r = decode_io_capabilities(c.payload);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(IoSystem, MalformedSummariesAreRefusedInWords) {
    const Bytes good = encode_sub_device_summary({.index = 3, .manufacturer = 0x11, .expanded_device_type = 0x11B8,
                                                  .device_id = 42, .universal_revision = 5, .long_tag = "TT-3"});
    // Copies the valid summary with one byte changed, so that each case breaks a single field.
    auto with = [&](std::size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<uint16_t> index;
        const char* error_part;
    };
    // Byte 6 is the high byte of the expanded type, and 0xC1 sets its top two bits. Zero type and
    // zero id form the broadcast address. 'TT-3' fills bytes 12 to 15, so padding starts at 16,
    // and a letter at byte 30 comes after it.
    const Case cases[] = {
        {"empty", {}, std::nullopt, "0 data bytes, expected 48"},
        {"one short", Bytes(good.begin(), good.end() - 1), std::nullopt, "47 data bytes"},
        {"other index", good, 4, "answers for index 3, asked for 4"},
        {"type top bits", with(6, 0xC1), std::nullopt, "top two bits"},
        {"broadcast", [&] {
             Bytes b = with(6, 0);
             b[7] = 0;
             b[8] = b[9] = b[10] = 0;
             return b;
         }(), std::nullopt, "broadcast"},
        {"text after padding", with(30, 'Z'), std::nullopt, "text after its padding (byte 30)"},
        {"control character", with(13, 0x07), std::nullopt, "control character 0x07 at byte 13"},
        {"C1 control", with(12, 0x85), std::nullopt, "control character 0x85"},
    };
    for (const Case& c : cases) {
        const auto r = decode_sub_device_summary(c.payload, c.index);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.name << ": " << r.error;
    }
    EXPECT_TRUE(decode_sub_device_summary(good, 3).ok());
    // Unlike 0x85 in the C1 range, 0xE9 is accepted and kept as a raw byte.
    EXPECT_EQ(decode_sub_device_summary(with(12, 0xE9)).value.long_tag.front(), '\xE9');  // Latin-1 letter
}

TEST(IoSystem, UniqueAddressFromTypeAndId) {
    // The first address byte takes the high byte of the type. 0x3F comes out as 0xBF in bytes(),
    // while the text form shows only type and id. Types above 0x3FFF and ids above 24 bits throw.
    EXPECT_EQ(unique_address(0x11B8, 0x05A3C1), Address::long_form(0x11, 0xB8, 0x05A3C1));
    EXPECT_EQ(unique_address(0x3FFF, 0xFFFFFF).bytes(), (Bytes{0xBF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(unique_address_text(unique_address(0x11B8, 0x05A3C1)), "11B805A3C1");
    EXPECT_THROW(unique_address(0x4000, 1), std::invalid_argument);
    EXPECT_THROW(unique_address(0x11B8, 0x1000000), std::invalid_argument);
}

TEST(IoSystem, UniqueAddressText) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: refused with error_part
        const char* error_part;
    };
    // Lower-case input is accepted and printed in upper case. The first two digits may be at most
    // 3F, because the type has 14 bits, and all zeros is refused as broadcast.
    const Case cases[] = {
        {"11B805A3C1", "11B805A3C1", nullptr},
        {"11b805a3c1", "11B805A3C1", nullptr},
        {"3FFFFFFFFF", "3FFFFFFFFF", nullptr},
        {"11B805A3C", nullptr, "ten hex digits"},
        {"11B805A3C10", nullptr, "ten hex digits"},
        {"", nullptr, "ten hex digits"},
        {"11B805A3G1", nullptr, "'G' is not a hex digit"},
        {"11B8 5A3C1", nullptr, "' ' is not a hex digit"},
        {"91B805A3C1", nullptr, "at most 3F"},
        {"0000000000", nullptr, "broadcast"},
    };
    for (const Case& c : cases) {
        const auto r = parse_unique_address(c.text);
        if (c.expected != nullptr) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error;
            EXPECT_EQ(unique_address_text(r.value), c.expected);
        } else {
            EXPECT_FALSE(r.ok()) << c.text;
            EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.text << ": " << r.error;
        }
    }
}

TEST(IoSystem, HartIpAddressNamesOneSubDevice) {
    // The unique option uses the same ten-digit parser. The udp scheme and a bracketed IPv6 host
    // without a port accept it too.
    const auto o = parse_hartip_url("hartip://127.0.0.1:5100?unique=11B805A3C1");
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 5100);
    ASSERT_TRUE(o.sub_device.has_value());
    EXPECT_EQ(*o.sub_device, Address::long_form(0x11, 0xB8, 0x05A3C1));
    EXPECT_EQ(parse_hartip_url("hartip+udp://[::1]?unique=11b805a3c1").sub_device,
              Address::long_form(0x11, 0xB8, 0x05A3C1));
    EXPECT_FALSE(parse_hartip_url("hartip://127.0.0.1:5100").sub_device.has_value());
    struct Case {
        const char* url;
        const char* error_part;
    };
    // Failures throw HartIpError and are checked by message fragment. An empty option after '?' is
    // reported as unknown, and the digit-range error passes through the URL parser.
    const Case bad[] = {
        {"hartip://127.0.0.1:5100?unique=11B805A3C", "ten hex digits"},
        {"hartip://127.0.0.1:5100?unique=", "ten hex digits"},
        {"hartip://127.0.0.1:5100?uniq=11B805A3C1", "unknown option 'uniq=11B805A3C1'"},
        {"hartip://127.0.0.1:5100?", "unknown option ''"},
        {"hartip://127.0.0.1:51x0?unique=11B805A3C1", "bad port"},
        {"hartip://127.0.0.1?unique=C0B805A3C1", "at most 3F"},
    };
    for (const Case& c : bad) {
        try {
            parse_hartip_url(c.url);
            ADD_FAILURE() << c.url << " accepted";
        } catch (const HartIpError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << c.url << ": " << e.what();
        }
    }
}

// A probe at polling address 3: a poll of address 0 reaches it only when retargeted to its unique
// address, and its answer comes back as from address 0.
TEST(IoSystem, SubDeviceLinkReachesOneDeviceByItsUniqueAddress) {
    sim::ProbeSimulator probe({.device_id = 0x000123, .polling_address = 3});
    InMemoryLink direct(probe);
    const Bytes poll0 = encode(make_request(Address::short_form(0), 0));
    EXPECT_FALSE(direct.exchange(poll0).ok());

    // Short-address requests are rewritten to this unique address before they reach direct, and
    // the reply comes back addressed as the caller sent it.
    SubDeviceLink link(direct, unique_address(0x11B8, 0x000123));
    const auto r = link.exchange(poll0);
    ASSERT_TRUE(r.ok()) << r.error;
    const auto d = decode(r.reply);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_FALSE(d.frame.address.is_long);
    EXPECT_EQ(d.frame.address.poll_address, 0);
    // Bytes 9 and 11 of the command 0 payload are the high and low bytes of device id 0x000123.
    EXPECT_EQ(d.frame.payload()[9], 0x00);
    EXPECT_EQ(d.frame.payload()[11], 0x23);  // its device id

    // Long frames pass as they are: to itself answered, to another device not.
    const auto own = link.exchange(encode(make_request(probe.address(), 1)));
    ASSERT_TRUE(own.ok());
    EXPECT_TRUE(decode(own.reply).frame.address.is_long);
    EXPECT_FALSE(link.exchange(encode(make_request(Address::long_form(0x11, 0xB8, 0x000124), 1))).ok());

    // An address no device has: silence, not an answer from someone else.
    SubDeviceLink nobody(direct, unique_address(0x11B8, 0x000999));
    EXPECT_FALSE(nobody.exchange(poll0).ok());
    const Bytes garbage{0xFF, 0xFF, 0x02};
    // Bytes that do not decode as a frame come back unchanged.
    EXPECT_EQ(retarget_request(garbage, unique_address(0x11B8, 1)), garbage);
    // Three exchanges went through link: the short poll, the long frame to the probe itself and
    // the long frame to another device. Only the last went unanswered. The nobody link keeps its
    // own stats.
    EXPECT_EQ(link.stats().transactions, 3u);
    EXPECT_EQ(link.stats().unanswered, 1u);
}

}  // namespace
}  // namespace ddc::hart
