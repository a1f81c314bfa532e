// Wire values and the method runtime's abort judgement.
#include <gtest/gtest.h>

#include "runtime/hart_sender.h"

namespace ddc::runtime {
namespace {

using host::Variant;

// Each case encodes, compares the bytes, checks that the type's bytes() predicts their length and
// decodes back to the same Variant; for example, the float type is given a size of 0 and still
// reports 4 bytes.
TEST(SessionWire, ValuesTravelAsTheirTypeSays) {
    struct Case {
        const char* what;
        hart::ValueType type;
        Variant value;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"float, IEEE single big-endian", {hart::ValueKind::Float, 0}, Variant::r4(1.5f), {0x3F, 0xC0, 0x00, 0x00}},
        {"1-byte integer, two's complement", {hart::ValueKind::Integer, 1}, Variant::i4(-2), {0xFE}},
        {"3-byte unsigned", {hart::ValueKind::Unsigned, 3}, Variant::i4(0x05A3C1), {0x05, 0xA3, 0xC1}},
        {"2-byte enumeration", {hart::ValueKind::Enumerated, 2}, Variant::i4(3600), {0x0E, 0x10}},
        {"bit enumeration", {hart::ValueKind::BitEnumerated, 1}, Variant::i4(0x41), {0x41}},
        // "TT64" packs to 010100 010100 110110 110100, "0   " to 110000 100000 100000 100000.
        {"8 packed characters in 6 bytes", {hart::ValueKind::PackedAscii, 8}, Variant::str(u"TT640"), {0x51, 0x4D, 0xB4, 0xC2, 0x08, 0x20}},
        {"date: day, month, year - 1900", {hart::ValueKind::Date, 3}, Variant::str(u"2020-06-01"), {0x01, 0x06, 0x78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hart::Writer w;
        // The Writer starts empty for each case, so data() holds only this value.
        encode_variant(w, c.type, c.value);
        EXPECT_EQ(w.data(), c.bytes);
        EXPECT_EQ(c.type.bytes(), c.bytes.size());
        // Decoding must give back the exact Variant kind, so an i4 that came back as a double
        // would fail.
        EXPECT_EQ(decode_variant(c.bytes, c.type), c.value);
    }
}

TEST(SessionWire, StatusHandlingDecidesAbort) {
    // Builds an answered exchange with the given response code, response type and status byte;
    // silent has an error and no reply.
    auto reply = [](std::uint8_t code, int type, std::uint8_t status) {
        Exchange e;
        e.replied = true;
        e.response_code = code;
        e.response_type = type;
        e.device_status = status;
        return e;
    };
    Exchange silent;
    silent.error = "no reply";
    using H = HandlingSetting;
    // Each setting is a name, an optional mask and a value; set A lists SetHandling3 twice.
    const std::vector<H> set_a = {{"SetHandlingMask2", 255, 0}, {"SetHandling3", {}, 0}, {"SetHandling3", {}, 0},
                                  {"SetHandlingMask3", 255, 0}};
    const std::vector<H> set_b = {{"SetHandling1", {}, 0}, {"SetHandling3", {}, 0}, {"SetHandlingMask2", 255, 0},
                                  {"SetHandlingMask3", 255, 0}};
    const std::vector<H> set_c = {{"SetHandlingMask1", 127, 1}, {"SetHandling2", {}, 1}, {"SetHandling1", {}, 0},
                                  {"SetHandlingMask2", 255, 0}};
    struct Case {
        const char* what;
        // The settings are applied as listed; an empty list gives the default judgement: error
        // codes and a missing reply abort, while warnings and status bits do not.
        std::vector<H> settings;
        Exchange outcome;
        bool aborts;
    } cases[] = {
        {"success", {}, reply(0, 0, 0), false},
        {"error code, no settings", {}, reply(7, 4, 0), true},
        {"warning code, no settings", {}, reply(8, 2, 0), false},
        {"error code, response codes ignored (set B)", set_b, reply(7, 4, 0), false},
        {"error code, set A leaves response codes alone", set_a, reply(7, 4, 0), true},
        {"warning code, every code aborts (set C)", set_c, reply(8, 2, 0), true},
        {"configuration changed, no settings", {}, reply(0, 0, 0x40), false},
        {"device status, class aborts", {{"SetHandling2", {}, 1}}, reply(0, 0, 0x40), true},
        {"device status, bits ignored over the class (set C)", set_c, reply(0, 0, 0x40), false},
        {"no reply, no settings", {}, silent, true},
        {"no reply, communication ignored (set A)", set_a, silent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(handling_aborts(c.settings, c.outcome), c.aborts);
    }
}

}  // namespace
}  // namespace ddc::runtime
