#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

// The six-bit code of each packed character, read straight off the bits (an oracle independent of
// the codec's own shifts).
std::vector<unsigned> sixbit_codes(const Bytes& wire) {
    std::vector<unsigned> codes;
    for (std::size_t bit = 0; bit + 6 <= wire.size() * 8; bit += 6) {
        unsigned code = 0;
        for (std::size_t k = bit; k < bit + 6; ++k) code = code << 1 | ((wire[k / 8] >> (7 - k % 8)) & 1u);
        codes.push_back(code);
    }
    return codes;
}

// All 64 characters (0x20 to 0x5F), in order, so that each has its slot in the packed bytes.
std::string whole_character_set() {
    std::string text;
    for (int c = 0x20; c <= 0x5F; ++c) text += static_cast<char>(c);
    return text;
}

TEST(HartCodec, PackedAsciiCarriesTheWholeCharacterSetBothWays) {
    const std::string text = whole_character_set();
    const Bytes wire = pack_ascii(text, text.size());
    ASSERT_EQ(wire.size(), 48u);
    const auto codes = sixbit_codes(wire);
    ASSERT_EQ(codes.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(std::string("character '") + text[i] + "'");
        EXPECT_EQ(codes[i], static_cast<unsigned>(text[i]) & 0x3Fu);  // the code is the low six bits
    }
    EXPECT_EQ(unpack_ascii(wire), text);

    // The other way: every one of the 64 codes unpacks to a character that packs to that code.
    Bytes every_code;
    for (unsigned c = 0; c < 64; c += 4)
        every_code.insert(every_code.end(), {static_cast<uint8_t>(c << 2 | (c + 1) >> 4),
                                             static_cast<uint8_t>(((c + 1) & 0x0F) << 4 | (c + 2) >> 2),
                                             static_cast<uint8_t>(((c + 2) & 0x03) << 6 | (c + 3))});
    const std::string unpacked = unpack_ascii(every_code);
    ASSERT_EQ(unpacked.size(), 64u);
    for (unsigned c = 0; c < 64; ++c) {
        SCOPED_TRACE("code " + std::to_string(c));
        EXPECT_GE(unpacked[c], 0x20);
        EXPECT_LE(unpacked[c], 0x5F);
    }
    EXPECT_EQ(pack_ascii(unpacked, 64), every_code);
}

TEST(HartCodec, PackedAsciiEdgesOfTheCharacterSet) {
    struct Case { std::string text; Bytes wire; const char* back; };
    const Case cases[] = {
        // the first and last characters: blank 100000, '_' 011111
        {"_", {0x7E, 0x08, 0x20}, "_   "},            // 011111 100000 100000 100000
        {"TT_1", {0x51, 0x47, 0xF1}, "TT_1"},          // 010100 010100 011111 110001
        {"@ _?", {0x02, 0x07, 0xFF}, "@ _?"},          // 000000 100000 011111 111111
        {"^]\\[", {0x79, 0xD7, 0x1B}, "^]\\["},     // 011110 011101 011100 011011
        // lower case takes the upper-case code, at both ends of the alphabet
        {"az", {0x05, 0xA8, 0x20}, "AZ  "},            // 000001 011010 100000 100000
        // just outside the set, on both sides and beyond: sent as '?' (111111)
        {"\x1F`{\x7F", {0xFF, 0xFF, 0xFF}, "????"},
        {"\x80\xFF\x19~", {0xFF, 0xFF, 0xFF}, "????"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pack_ascii(c.text, 4), c.wire);
        EXPECT_EQ(unpack_ascii(c.wire), c.back);
    }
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
