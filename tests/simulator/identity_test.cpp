#include <gtest/gtest.h>

#include "probe_fixture.h"

namespace ddc::sim::test {
namespace {

TEST(SimIdentity, Command0ReplyBytes) {
    LinkedProbe p;
    const auto result = p.link.exchange(hart::encode(hart::make_request(p.probe.address(), 0)));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.reply, (Bytes{
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // five preambles
        0x86,                          // reply, unique address
        0x91, 0xB8, 0x05, 0xA3, 0xC1,  // primary master | 0x11, type 184, device id 0x05A3C1
        0x00,                          // command 0
        0x0E,                          // byte count 14
        0x00,                          // response code
        0x20,                          // device status: cold start (first reply after power-up)
        0xFE,                          // 254
        0x11,                          // manufacturer 17
        0xB8,                          // device type 184
        0x05,                          // preambles the probe wants from a master
        0x05,                          // universal revision 5
        0x05,                          // device revision 5
        0x0F,                          // software revision 15
        0x10,                          // hardware revision 2 << 3 | physical signalling 0
        0x00,                          // flags
        0x05, 0xA3, 0xC1,              // device id
        0xCC,                          // check byte
    }));
    // cold start is reported once
    EXPECT_EQ(p.send(0)->device_status(), 0x00);
}

TEST(SimIdentity, AddressingRules) {
    LinkedProbe p({.polling_address = 3});
    const auto identity = payload(*p.send(0));
    struct Case { const char* name; hart::Address to; uint8_t command; Bytes data; bool answers; };
    const Case cases[] = {
        {"own poll address", hart::Address::short_form(3), 0, {}, true},
        {"other poll address", hart::Address::short_form(0), 0, {}, false},
        {"other device id", hart::Address::long_form(0x11, 0xB8, 0x05A3C2), 0, {}, false},
        {"other device type", hart::Address::long_form(0x11, 0xB9, 0x05A3C1), 0, {}, false},
        {"broadcast, command 0", hart::Address::broadcast(), 0, {}, false},
        {"broadcast, own tag", hart::Address::broadcast(), 11, hart::pack_ascii("TT640", 8), true},
        {"broadcast, other tag", hart::Address::broadcast(), 11, hart::pack_ascii("TT641", 8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = p.send_to(c.to, c.command, c.data);
        ASSERT_EQ(reply.has_value(), c.answers);
        if (reply) {
            EXPECT_EQ(payload(*reply), identity);
        }
    }
}

TEST(SimIdentity, StaysSilentOnDamagedFramesAndRefusesUnknownCommands) {
    LinkedProbe p;
    auto wire = hart::encode(hart::make_request(p.probe.address(), 0));
    wire.back() ^= 0xFF;
    EXPECT_FALSE(p.link.exchange(wire).ok());
    EXPECT_EQ(p.send(38)->response_code(), rc::kNotImplemented);  // no reset of the changed flag here
}

TEST(SimIdentity, ReadsTagDescriptorDateAndMessage) {
    LinkedProbe p;
    const auto reply13 = p.send(13);
    hart::Reader r13(reply13->payload());
    EXPECT_EQ(hart::trim_right(r13.packed(8)), "TT640");
    EXPECT_EQ(hart::trim_right(r13.packed(16)), "TANK 1 TEMP");
    EXPECT_EQ(r13.date(), (hart::Date{1, 6, 2020}));
    EXPECT_EQ(hart::trim_right(hart::unpack_ascii(payload(*p.send(12)))), "MULTI-SPOT TANK PROBE");
    EXPECT_EQ(payload(*p.send(16)), (Bytes{0x09, 0xC4, 0x02}));  // final assembly 640002
}

}  // namespace
}  // namespace ddc::sim::test
