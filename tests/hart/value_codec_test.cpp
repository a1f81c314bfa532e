// The value codec alone: values and whole transaction layouts to and from their bytes.
#include <gtest/gtest.h>

#include "hart/value_codec.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Role = LayoutItem::Role;

LayoutItem constant(std::uint8_t b) { return {.role = Role::Constant, .constant = b, .type = {}, .mask = 0, .width = 0}; }
LayoutItem value(ValueKind kind, int size, std::uint8_t mask = 0, std::uint16_t width = 0) {
    return {.role = Role::Value, .constant = 0, .type = {kind, size}, .mask = mask, .width = width};
}

TEST(ValueCodec, OneValueInItsTypesBytes) {
    struct Case {
        const char* what;
        ValueType type;
        WireValue value;
        Bytes bytes;
    } cases[] = {
        {"float 1.5", {ValueKind::Float, 4}, 1.5f, {0x3F, 0xC0, 0x00, 0x00}},  // sign 0, exponent 127, mantissa .5
        {"integer -2 in one byte", {ValueKind::Integer, 1}, std::int64_t{-2}, {0xFE}},  // two's complement
        {"integer -300 in two bytes", {ValueKind::Integer, 2}, std::int64_t{-300}, {0xFE, 0xD4}},
        {"unsigned 0x05A3C1 in three bytes", {ValueKind::Unsigned, 3}, std::int64_t{0x05A3C1},
         {0x05, 0xA3, 0xC1}},  // most significant byte first
        {"enumeration 3600", {ValueKind::Enumerated, 2}, std::int64_t{3600}, {0x0E, 0x10}},
        {"bit enumeration 0x41", {ValueKind::BitEnumerated, 1}, std::int64_t{0x41}, {0x41}},
        // "TT64" = 010100 010100 110110 110100; "0   " = 110000 100000 100000 100000
        {"packed TT640", {ValueKind::PackedAscii, 8}, std::string("TT640"), {0x51, 0x4D, 0xB4, 0xC2, 0x08, 0x20}},
        {"date 2020-06-01", {ValueKind::Date, 3}, std::string("2020-06-01"),
         {0x01, 0x06, 0x78}},  // day 1, month 6, year 2020 - 1900 = 120
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        ASSERT_TRUE(encode_value(w, c.type, c.value));
        EXPECT_EQ(w.data(), c.bytes);
        EXPECT_EQ(c.type.bytes(), c.bytes.size());
        EXPECT_EQ(decode_value(c.bytes, c.type), c.value);
    }
}

TEST(ValueCodec, RefusesWhatCannotTravel) {
    Writer w;
    EXPECT_FALSE(encode_value(w, {ValueKind::Unsigned, 5}, std::int64_t{1}));   // wider than 4 bytes
    EXPECT_FALSE(encode_value(w, {ValueKind::PackedAscii, 6}, std::string("AB")));  // not whole groups of 4
    EXPECT_TRUE(w.data().empty());
    EXPECT_EQ(decode_value(Bytes{0x01, 0x02}, {ValueKind::Unsigned, 3}), WireValue{});  // length mismatch
    Date d;
    EXPECT_FALSE(parse_date("2020-13-01", d));
    EXPECT_FALSE(parse_date("2020-06-01x", d));
    EXPECT_FALSE(parse_date("1899-12-31", d));
}

TEST(ValueCodec, RequestLayoutWithSharedBytes) {
    // command-like request: a constant, an index, two fields sharing one byte, a float
    const LayoutItem layout[] = {constant(0x79), value(ValueKind::Integer, 1), value(ValueKind::Unsigned, 1, 0xF8),
                                 value(ValueKind::Unsigned, 1, 0x07), value(ValueKind::Float, 4)};
    const WireValue values[] = {{}, std::int64_t{121}, std::int64_t{3}, std::int64_t{5}, 100.0f};
    const Encoded e = encode_items(layout, values);
    ASSERT_TRUE(e.ok()) << e.error;
    EXPECT_EQ(e.bytes, (Bytes{
                           0x79,                    // the constant
                           0x79,                    // index 121
                           0x1D,                    // 3 << 3 | 5: 00011 101
                           0x42, 0xC8, 0x00, 0x00,  // 100.0f
                       }));
}

TEST(ValueCodec, ReplyLayoutWithPlaceholderWidths) {
    // status bytes, a 1-byte placeholder that stands for a 4-byte float on the wire, a unit code
    const LayoutItem layout[] = {value(ValueKind::Unsigned, 1, 0, 1), value(ValueKind::Unsigned, 1, 0, 1),
                                 value(ValueKind::Unsigned, 1, 0, 4), value(ValueKind::Enumerated, 1, 0, 1)};
    const Bytes reply = {
        0x00,                    // response code 0
        0x40,                    // device status: bit 6
        0x41, 0x20, 0x00, 0x00,  // 10.0f behind the placeholder: not stored
        0x20,                    // unit 32
    };
    const DecodedItems d = decode_items(layout, reply);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.values[0], WireValue{std::int64_t{0}});
    EXPECT_EQ(d.values[1], WireValue{std::int64_t{0x40}});
    EXPECT_EQ(d.values[2], WireValue{});  // its own width differs: skipped
    EXPECT_EQ(d.bytes[2].size(), 4u);
    EXPECT_EQ(d.values[3], WireValue{std::int64_t{32}});
}

TEST(ValueCodec, ReplyFaults) {
    struct Case {
        const char* what;
        std::vector<LayoutItem> layout;
        Bytes reply;
        std::string error;
        std::size_t decoded;  // leading items that got a value
    } cases[] = {
        {"short reply stops at the item that does not fit",
         {value(ValueKind::Unsigned, 1), value(ValueKind::Float, 4)},
         {0x07, 0x3F, 0x80},  // 7, then three of the float's four bytes
         "reply too short for its items (3 bytes)", 1},
        {"a masked field needs its byte",
         {value(ValueKind::Unsigned, 1), value(ValueKind::Unsigned, 1, 0xF0)},
         {0x07},  // 7, then nothing for the shared byte
         "reply too short for its items (1 bytes)", 1},
        {"a placeholder of unknown width ends the reply quietly",
         {value(ValueKind::Unsigned, 1), {.role = Role::Placeholder, .constant = 0, .type = {}, .mask = 0, .width = 0}, value(ValueKind::Unsigned, 1)},
         {0x07, 0x01, 0x02},  // 7, then bytes that cannot be placed
         "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedItems d = decode_items(c.layout, c.reply);
        EXPECT_EQ(d.error, c.error);
        for (std::size_t i = 0; i < c.layout.size(); ++i)
            EXPECT_EQ(!std::holds_alternative<std::monostate>(d.values[i]), i < c.decoded) << "item " << i;
    }
}

TEST(ValueCodec, SharedByteRoundTrip) {
    // two masked fields, then a mask overlapping the taken bits starts a new byte
    const LayoutItem layout[] = {value(ValueKind::Unsigned, 1, 0xF0), value(ValueKind::Unsigned, 1, 0x0F),
                                 value(ValueKind::Unsigned, 1, 0x0F)};
    const WireValue values[] = {std::int64_t{0xA}, std::int64_t{0x5}, std::int64_t{0x3}};
    const Encoded e = encode_items(layout, values);
    EXPECT_EQ(e.bytes, (Bytes{0xA5,    // 0xA in the high nibble, 0x5 in the low one
                              0x03}));  // the third field's mask overlaps: a byte of its own
    const DecodedItems d = decode_items(layout, e.bytes);
    ASSERT_TRUE(d.ok());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(d.values[i], values[i]);
}

}  // namespace
}  // namespace ddc::hart
