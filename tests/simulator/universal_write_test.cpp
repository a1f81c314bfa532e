#include <gtest/gtest.h>

#include "probe_fixture.h"

namespace ddc::sim::test {
namespace {

const Bytes kTagDescriptorDate = [] {
    hart::Writer w;
    w.packed("TANK-7", 8).packed("CRUDE NORTH", 16).date({24, 12, 2026});
    return w.take();
}();

struct UniversalCase {
    const char* name;
    bool unlocked, write_protect, custody;
    uint8_t command;
    Bytes data;
    uint8_t expected;
};

TEST(SimUniversalWrites, RefusalsFollowTheProbesRules) {
    const UniversalCase cases[] = {
        {"18 unlocked", true, false, false, 18, kTagDescriptorDate, rc::kSuccess},
        {"18 locked", false, false, false, 18, kTagDescriptorDate, rc::kWriteProtected},
        {"18 write protected", true, true, false, 18, kTagDescriptorDate, rc::kWriteProtected},
        {"18 custody", true, false, true, 18, kTagDescriptorDate, rc::kAccessRestricted},
        {"18 cut short", true, false, false, 18, Bytes(20, 0), rc::kTooFewBytes},
        {"17 unlocked", true, false, false, 17, hart::pack_ascii("HELLO", 32), rc::kSuccess},
        {"17 locked", false, false, false, 17, hart::pack_ascii("HELLO", 32), rc::kWriteProtected},
        {"19 unlocked", true, false, false, 19, {0x01, 0x02, 0x03}, rc::kSuccess},
        {"19 custody", true, false, true, 19, {0x01, 0x02, 0x03}, rc::kAccessRestricted},
        {"6 locked: no code needed", false, false, false, 6, {4}, rc::kSuccess},
        {"6 write protected", false, true, false, 6, {4}, rc::kWriteProtected},
        {"6 custody", false, false, true, 6, {4}, rc::kAccessRestricted},
        {"6 address 16", false, false, false, 6, {16}, rc::kInvalidSelection},
        {"6 no data", false, false, false, 6, {}, rc::kTooFewBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedProbe p({.initial_protect_code = static_cast<uint16_t>(c.unlocked ? 862 : 0)});
        p.probe.set_write_protect(c.write_protect);
        p.probe.set_custody(c.custody);
        const auto reply = p.send(c.command, c.data);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->response_code(), c.expected);
        const bool accepted = c.expected == rc::kSuccess;
        EXPECT_EQ(p.probe.write_count(), accepted ? 1u : 0u);
        // a write reply echoes the request; a refusal carries no data
        EXPECT_EQ(payload(*reply), accepted ? c.data : Bytes{});
    }
}

TEST(SimUniversalWrites, WrittenValuesAreReadBack) {
    LinkedProbe p({.initial_protect_code = 862});
    ASSERT_EQ(p.send(18, kTagDescriptorDate)->response_code(), rc::kSuccess);
    EXPECT_EQ(payload(*p.send(13)), kTagDescriptorDate);
    EXPECT_EQ(p.probe.tag(), "TANK-7");
    // command 11 now answers to the new tag only
    EXPECT_TRUE(p.send_to(hart::Address::broadcast(), 11, hart::pack_ascii("TANK-7", 8)));
    EXPECT_FALSE(p.send_to(hart::Address::broadcast(), 11, hart::pack_ascii("TT640", 8)));

    ASSERT_EQ(p.send(6, {7})->response_code(), rc::kSuccess);
    EXPECT_TRUE(p.send_to(hart::Address::short_form(7), 0));
    EXPECT_EQ(*p.probe.parameter(code::kPollingAddress), 7);

    EXPECT_NE(p.probe.device_status() & kStatusConfigChanged, 0);
    p.probe.clear_configuration_changed();
    EXPECT_EQ(p.probe.device_status() & kStatusConfigChanged, 0);
}

TEST(SimUniversalWrites, OutputInfoReportsWriteProtection) {
    LinkedProbe p;
    p.probe.set_write_protect(true);
    const auto reply = p.send(15);
    ASSERT_EQ(reply->payload().size(), 17u);  // alarm, transfer, unit, 3 floats, protect, distributor
    EXPECT_EQ(reply->payload()[15], 1);       // write protect
    EXPECT_EQ(reply->payload()[16], 0x11);    // private label distributor
    EXPECT_EQ(p.send(14)->payload().size(), 16u);  // serial(3), unit, 3 floats
}

}  // namespace
}  // namespace ddc::sim::test
