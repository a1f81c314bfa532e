/*
 * Checks the HART-IP message layer with byte-exact round trips. encode_hip puts an 8-byte header
 * around a body, and parse_hip reads it back or returns an error string. The session-initiate and
 * preamble helpers shape the bodies that go inside. Refusals are compared by their exact wording,
 * so any change to a parser message text breaks these tests.
 */
#include <gtest/gtest.h>

#include "hart/hartip_message.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HartIpMessage, EncodesSessionInitiateAsOnTheWire) {
    const Bytes expected = {
        0x01,                    // version 1
        0x00,                    // request
        0x00,                    // session initiate
        0x00,                    // status
        0x12, 0x34,              // sequence number
        0x00, 0x0D,              // byte count: 8 header + 5 body
        0x01,                    // primary master
        0x00, 0x00, 0xEA, 0x60,  // inactivity close timer 60000 ms
    };
    // The body is the master type followed by the timer as 4 big-endian bytes: 60000 is 0xEA60.
    // That makes the 5 body bytes the header counts.
    const auto body = encode_session_initiate_body({kPrimaryMaster, 60000});
    EXPECT_EQ(encode_hip(HipType::Request, HipId::SessionInitiate, 0, 0x1234, body), expected);

    const auto parsed = parse_hip(expected);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.message.header.type, HipType::Request);
    EXPECT_EQ(parsed.message.header.id, 0);
    EXPECT_EQ(parsed.message.header.sequence, 0x1234);
    EXPECT_EQ(parsed.message.header.byte_count, 13);
    const auto s = parse_session_initiate_body(parsed.message.body);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->master_type, kPrimaryMaster);
    EXPECT_EQ(s->inactivity_ms, 60000u);
}

TEST(HartIpMessage, PassThroughCarriesTheFrameWithoutPreambles) {
    const Bytes frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // preambles
                         0x02, 0x80, 0x00, 0x00, 0x82};  // short request, poll 0, command 0, no data, check
    // strip_preambles drops the leading 0xFF bytes and leaves the 5-byte PDU that the pass-through
    // body carries. add_preambles with a count of 5 restores them, so the round trip gives back
    // the original frame.
    const auto pdu = strip_preambles(frame);
    const auto m = encode_hip(HipType::Request, HipId::PassThrough, 0, 2, pdu);
    const Bytes expected = {0x01, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x0D,  // header: pass-through, seq 2, 13 bytes
                            0x02, 0x80, 0x00, 0x00, 0x82};
    EXPECT_EQ(m, expected);
    EXPECT_EQ(add_preambles(pdu, 5), frame);
}

TEST(HartIpMessage, RefusesBadMessagesWithAReason) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    // Each case breaks a single field of an otherwise valid 8-byte header with id 2 and sequence
    // 1. The byte count is checked three ways: against the header size, against the 1024-byte
    // limit, and against the number of bytes actually received.
    const Case cases[] = {
        {"empty", {}, "truncated HART-IP header: 0 of 8 bytes"},
        {"seven bytes", {0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00}, "truncated HART-IP header: 7 of 8 bytes"},
        {"version 2", {0x02, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08}, "unsupported HART-IP version 2"},
        {"message type 7", {0x01, 0x07, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08}, "unknown HART-IP message type 7"},
        {"count below header", {0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x07},
         "HART-IP byte count 7 is shorter than the header"},
        {"count too large", {0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0xFF, 0xFF}, "HART-IP byte count 65535 exceeds 1024"},
        {"count above bytes", {0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x09},
         "HART-IP byte count 9 does not match the 8 bytes received"},
        {"count below bytes", {0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08, 0xAA},
         "HART-IP byte count 8 does not match the 9 bytes received"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parse_hip(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(HartIpMessage, AcceptsEveryKnownMessageType) {
    // The accepted set is not contiguous: type 7 is refused in the previous test, while 15 passes
    // here.
    for (uint8_t t : {0, 1, 2, 3, 15}) {
        SCOPED_TRACE(int(t));
        const Bytes m = {0x01, t, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08};
        const auto r = parse_hip(m);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(static_cast<uint8_t>(r.message.header.type), t);
    }
}

TEST(HartIpMessage, ShortSessionInitiateBodyIsRefused) {
    // Four bytes stop one short of the four-byte timer, so the body parse returns empty.
    EXPECT_FALSE(parse_session_initiate_body(Bytes{0x01, 0x00, 0x00, 0x10}));
    // A body of kHipMaxMessage bytes plus the 8-byte header goes past the limit, so encoding
    // throws instead of building a message that parse_hip would refuse.
    EXPECT_THROW(encode_hip(HipType::Request, HipId::PassThrough, 0, 1, Bytes(kHipMaxMessage)), std::invalid_argument);
}

}  // namespace
}  // namespace ddc::hart
