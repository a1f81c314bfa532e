#include <gtest/gtest.h>

#include "hart/frame_stream.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<StreamFrame> feed(FrameStream& s, const Bytes& bytes) {
    std::vector<StreamFrame> out;
    for (uint8_t b : bytes)
        if (auto f = s.push(b)) out.push_back(std::move(*f));
    return out;
}

TEST(FrameStream, DelimitsFramesByTheirOwnStructure) {
    FrameStream s;
    const Bytes line = {
        0x00, 0x13,                    // line noise
        0xFF, 0x06,                    // one preamble is not enough to lock on: skipped
        0xFF, 0xFF, 0xFF,              // preambles
        0x02, 0x80, 0x00, 0x00, 0x82,  // short request: poll 0, command 0, no data, check
        0xFF, 0xFF,                    // preambles
        0x86, 0xA6, 0x5A, 0x00, 0x01, 0x02,  // long reply, burst bit, address 26 5A 000102
        0x01, 0x03,                          // command 1, three data bytes
        0x00, 0x00, 0xFF,                    // response code, device status, a data byte of 0xFF
        0x84,                                // check
    };
    const auto frames = feed(s, line);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].is_request());
    EXPECT_TRUE(frames[0].check_ok);
    EXPECT_EQ(frames[0].preambles, 3u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0x02, 0x80, 0x00, 0x00, 0x82}));
    EXPECT_TRUE(frames[1].is_reply());
    EXPECT_TRUE(frames[1].check_ok);
    EXPECT_EQ(frames[1].bytes.size(), 12u);
    EXPECT_EQ(s.skipped(), 4u);
    EXPECT_FALSE(s.in_frame());
}

TEST(FrameStream, ReportsABadCheckByteAndCountsExpansionBytes) {
    FrameStream s;
    // Long request whose delimiter announces one expansion byte (bits 5-6 = 01).
    const Bytes line = {0xFF, 0xFF, 0xA2, 0x80, 0x5A, 0x00, 0x00, 0x01,  // delimiter, 5 address bytes
                        0x07,                                            // expansion byte
                        0x00, 0x00,                                      // command 0, no data
                        0x00};                                           // wrong check
    const auto frames = feed(s, line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes.size(), 10u);
    EXPECT_FALSE(frames[0].check_ok);
}

TEST(FrameStream, ResetDropsAFrameInProgress) {
    FrameStream s;
    feed(s, {0xFF, 0xFF, 0x02, 0x80});
    EXPECT_TRUE(s.in_frame());
    s.reset();
    EXPECT_FALSE(s.in_frame());
    EXPECT_TRUE(feed(s, {0x00, 0x00, 0x82}).empty());  // the tail alone is noise
    EXPECT_EQ(feed(s, {0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82}).size(), 1u);
}

}  // namespace
}  // namespace ddc::hart
