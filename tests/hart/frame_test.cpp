/*
 * Tests the HART frame codec against fixed wire images. encode turns a frame built by make_request
 * or make_reply into preambles, delimiter, address, command, byte count, data and an XOR check
 * byte, and decode parses bytes back into a frame or an error string. The two shared images are a
 * long-address command 0 request and a command 1 reply, and a decoded reply must re-encode to the
 * same bytes. Malformed images are copies of kReply with one change, and each must fail with a
 * reason naming that change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hart/frame.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<uint8_t>;

// Command 0 to the probe by its unique address.
const Bytes kLongRequest = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // five preambles
    0x82,                          // delimiter: request, unique address
    0x91,                          // primary master bit 0x80 | manufacturer 0x11
    0xB8,                          // device type 184
    0x05, 0xA3, 0xC1,              // device id
    0x00,                          // command 0
    0x00,                          // byte count
    0xCC,                          // XOR of 0x82..0x00
};

// Reply to command 1: primary variable 25.0 degC.
const Bytes kReply = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // preambles
    0x86,                          // delimiter: reply, unique address
    0x91, 0xB8, 0x05, 0xA3, 0xC1,  // address as in the request
    0x01,                          // command 1
    0x07,                          // byte count: 2 status + 1 unit + 4 value
    0x00,                          // response code
    0x00,                          // device status
    0x20,                          // unit 32 degC
    0x41, 0xC8, 0x00, 0x00,        // 25.0
    0x67,                          // check byte
};

// The first address byte comes out as 0x91, which is the default primary master bit 0x80 ORed with
// manufacturer 0x11. The five leading 0xFF bytes show the default preamble count.
TEST(HartFrame, EncodesALongRequest) {
    const auto f = make_request(Address::long_form(0x11, 0xB8, 0x05A3C1), 0);
    EXPECT_EQ(encode(f), kLongRequest);
}

TEST(HartFrame, EncodesAShortRequest) {
    auto f = make_request(Address::short_form(0), 0);
    // Poll address 0 with the master bit gives 0x80, and the check byte 0x82 is 0x02 XOR 0x80,
    // since the command and count are zero.
    EXPECT_EQ(encode(f), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0x02,  // delimiter: request, polling address
                                0x80,  // primary master, poll address 0
                                0x00,  // command 0
                                0x00,  // byte count
                                0x82}));
    f.address.primary_master = false;
    f.address.poll_address = 15;
    f.preambles = 20;
    const auto wire = encode(f);
    // With 20 preambles the delimiter is at index 20 and the single short address byte is at index
    // 21. Clearing the master bit leaves only the poll address, 0x0F.
    EXPECT_EQ(wire.size(), 25u);  // 20 preambles + delimiter, address, command, count, check
    EXPECT_EQ(wire[21], 0x0F);  // secondary master, poll address 15
}

TEST(HartFrame, DecodesAReply) {
    const auto d = decode(kReply);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.frame.type, FrameType::Reply);
    EXPECT_EQ(d.frame.address, Address::long_form(0x11, 0xB8, 0x05A3C1));
    EXPECT_EQ(d.frame.command, 1);
    EXPECT_EQ(d.frame.preambles, 5u);
    EXPECT_EQ(d.frame.response_code(), 0);
    EXPECT_EQ(d.frame.device_status(), 0);
    // payload() leaves out the response code and device status, so a byte count of 7 gives five
    // bytes: the unit and the four value bytes.
    EXPECT_EQ(Bytes(d.frame.payload().begin(), d.frame.payload().end()), (Bytes{0x20, 0x41, 0xC8, 0x00, 0x00}));
    // and back again
    EXPECT_EQ(encode(d.frame), kReply);
}

TEST(HartFrame, ChecksumIsXorFromDelimiterToData) {
    // The bytes of kLongRequest from the delimiter to the byte count XOR to its check byte 0xCC,
    // and an empty range gives 0.
    EXPECT_EQ(checksum(Bytes{0x82, 0x91, 0xB8, 0x05, 0xA3, 0xC1, 0x00, 0x00}), 0xCC);
    EXPECT_EQ(checksum(Bytes{}), 0x00);
}

TEST(HartFrame, BurstAndMasterBitsRoundTrip) {
    auto f = make_reply(Address::long_form(0x11, 0xB8, 1), 3, 0, 0);
    f.address.burst = true;
    f.address.primary_master = false;
    const auto wire = encode(f);
    // Index 6 is the first address byte, after five preambles and the delimiter. Burst 0x40 OR
    // manufacturer 0x11, with master bit 0x80 cleared, gives 0x51.
    EXPECT_EQ(wire[6], 0x51);  // burst 0x40 | manufacturer 0x11, secondary master
    const auto d = decode(wire);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_TRUE(d.frame.address.burst);
    EXPECT_FALSE(d.frame.address.primary_master);
}

TEST(HartFrame, RejectsMalformedFrames) {
    auto with = [](auto change) {
        Bytes b = kReply;
        change(b);
        return b;
    };
    struct Case { const char* name; Bytes bytes; const char* reason; };
    // Offsets in kReply: 0-4 are preambles, 5 the delimiter, 6-10 the address, 11 the command, 12
    // the count, 13 the response code, 14 the device status and 15 the first data byte. Resizing
    // to 15 with a count of 1 keeps the frame consistent, but the reply then lacks its two status
    // bytes. In the last case the check byte 0x92 equals 0x02 XOR 0x90, so only poll address 16 is
    // wrong.
    const Case cases[] = {
        {"empty", {}, "no delimiter"},
        {"only preambles", Bytes(8, 0xFF), "no delimiter"},
        {"bad check byte", with([](Bytes& b) { b.back() ^= 0x01; }), "bad checksum"},
        {"data bit flipped", with([](Bytes& b) { b[15] ^= 0x80; }), "bad checksum"},
        {"four preambles", Bytes(kReply.begin() + 1, kReply.end()), "too few preambles"},
        {"21 preambles", with([](Bytes& b) { b.insert(b.begin(), 16, 0xFF); }), "too many preambles"},
        {"unknown delimiter", with([](Bytes& b) { b[5] = 0x83; }), "wrong delimiter"},
        {"burst delimiter", with([](Bytes& b) { b[5] = 0x81; }), "wrong delimiter"},
        {"cut in the address", Bytes(kReply.begin(), kReply.begin() + 9), "truncated header"},
        {"reply without status", with([](Bytes& b) { b[12] = 1; b.resize(15); }), "short byte count"},
        {"count beyond the end", with([](Bytes& b) { b[12] = 40; }), "truncated data"},
        {"no check byte", with([](Bytes& b) { b.pop_back(); }), "missing check byte"},
        {"trailing byte", with([](Bytes& b) { b.push_back(0x00); }), "trailing bytes"},
        {"short address above 15", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x90, 0x00, 0x00, 0x92}, "polling address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = decode(c.bytes);
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << d.error;
    }
}

TEST(HartFrame, PreambleLimitsCanBeWidened) {
    Bytes two = kLongRequest;
    // Removing three of the five preambles leaves two. The default minimum rejects that, but an
    // explicit minimum of 2 accepts it.
    two.erase(two.begin(), two.begin() + 3);
    EXPECT_FALSE(decode(two).ok());
    EXPECT_TRUE(decode(two, {.min_preambles = 2, .max_preambles = 20}).ok());
}

TEST(HartFrame, EncodeRefusesWhatCannotGoOnTheWire) {
    // 256 data bytes cannot be expressed in the one-byte count field, whose largest value is 255.
    auto f = make_request(Address::long_form(0x11, 0xB8, 1), 0, Bytes(256, 0));
    EXPECT_THROW(encode(f), std::invalid_argument);
    f.data.clear();
    // Four preambles is the same count that decode rejects by default in the "four preambles"
    // case.
    f.preambles = 4;
    EXPECT_THROW(encode(f), std::invalid_argument);
    // Manufacturer 0x40 would overlap the burst bit that shares its address byte. Short poll
    // address 16 is above 15, the highest that decode accepts.
    EXPECT_THROW(encode(make_request(Address::long_form(0x40, 0xB8, 1), 0)), std::invalid_argument);
    EXPECT_THROW(encode(make_request(Address::short_form(16), 0)), std::invalid_argument);
}

}  // namespace
}  // namespace ddc::hart
