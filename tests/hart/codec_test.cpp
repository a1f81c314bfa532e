#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hart/codec.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HartCodec, FloatIsBigEndianSingle) {
    struct Case { float value; Bytes wire; };
    const Case cases[] = {
        {25.0f, {0x41, 0xC8, 0x00, 0x00}},   // sign 0, exponent 0x83, mantissa 0x480000
        {-1.5f, {0xBF, 0xC0, 0x00, 0x00}},   // sign 1, exponent 0x7F, mantissa 0x400000
        {0.0f, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto wire = encode_float(c.value);
        EXPECT_EQ(Bytes(wire.begin(), wire.end()), c.wire);
        EXPECT_EQ(decode_float(std::span<const uint8_t, 4>(c.wire.data(), 4)), c.value);
    }
    const Bytes nan{0x7F, 0xC0, 0x00, 0x00};  // quiet NaN survives decoding
    EXPECT_TRUE(std::isnan(decode_float(std::span<const uint8_t, 4>(nan.data(), 4))));
}

TEST(HartCodec, IntegersAreBigEndianByDeclaredSize) {
    EXPECT_EQ(encode_uint(862, 2), (Bytes{0x03, 0x5E}));              // protect code 862
    EXPECT_EQ(encode_uint(0x05A3C1, 3), (Bytes{0x05, 0xA3, 0xC1}));  // device id
    EXPECT_EQ(encode_uint(0x1FF, 1), (Bytes{0xFF}));                  // wider bits dropped
    EXPECT_EQ(decode_uint(Bytes{0x12, 0x34, 0x56, 0x78}), 0x12345678u);
    EXPECT_EQ(decode_int(Bytes{0xFF, 0x85}), -123);                   // two's complement, 2 bytes
    EXPECT_EQ(decode_int(Bytes{0x93}), -109);                         // index 147 read as a signed byte
    EXPECT_THROW(encode_uint(1, 5), std::invalid_argument);
    EXPECT_THROW(decode_uint(Bytes{}), std::invalid_argument);
}

TEST(HartCodec, PackedAsciiKnownVectors) {
    struct Case { const char* text; Bytes wire; const char* back; };
    const Case cases[] = {
        // A=01 B=02 C=03 D=04: 000001 000010 000011 000100
        {"ABCD", {0x04, 0x20, 0xC4}, "ABCD"},
        // H=08 A=01 R=12 T=14: 001000 000001 010010 010100
        {"HART", {0x20, 0x14, 0x94}, "HART"},
        // blank = 0x20 in all four slots
        {"", {0x82, 0x08, 0x20}, "    "},
        // lower case is sent as upper case; "~" is outside the set and goes as "?" (3F)
        {"ab~", {0x04, 0x2F, 0xE0}, "AB? "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pack_ascii(c.text, 4), c.wire);
        EXPECT_EQ(unpack_ascii(c.wire), c.back);
    }
    // code 0 unpacks to '@' because bit 6 is the complement of bit 5
    EXPECT_EQ(unpack_ascii(Bytes{0x00, 0x00, 0x00}), "@@@@");
    EXPECT_THROW(pack_ascii("X", 6), std::invalid_argument);
}

TEST(HartCodec, PackedAsciiRoundTripOfATag) {
    const auto wire = pack_ascii("TT640-A", 8);
    ASSERT_EQ(wire.size(), 6u);
    EXPECT_EQ(unpack_ascii(wire), "TT640-A ");
    EXPECT_EQ(trim_right(unpack_ascii(wire)), "TT640-A");
}

TEST(HartCodec, DateIsDayMonthYearSince1900) {
    const Date d{12, 12, 2026};
    const auto wire = encode_date(d);
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), (Bytes{0x0C /*day*/, 0x0C /*month*/, 0x7E /*2026-1900*/}));
    EXPECT_EQ(decode_date(wire), d);
}

TEST(HartCodec, MaskedFieldsShareOneByte) {
    // hardware revision in the upper five bits, signalling code in the lower three
    uint8_t byte = insert_field(0, 0xF8, 2);  // 00010 000
    byte = insert_field(byte, 0x07, 1);       // 00010 001
    EXPECT_EQ(byte, 0x11);
    EXPECT_EQ(extract_field(byte, 0xF8), 2);
    EXPECT_EQ(extract_field(byte, 0x07), 1);
    EXPECT_EQ(insert_field(0xFF, 0x07, 0), 0xF8);   // the other field stays
    EXPECT_EQ(insert_field(0x00, 0x07, 0xFF), 0x07);  // the value cannot spill over
}

TEST(HartCodec, ReaderStopsAtTheEnd) {
    const Bytes data{0x41, 0xC8, 0x00};
    Reader r(data);
    EXPECT_EQ(r.u8(), 0x41);
    EXPECT_EQ(r.f32(), 0.0f);  // needs four bytes, two are left
    EXPECT_TRUE(r.short_read());
    EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
}  // namespace ddc::hart
