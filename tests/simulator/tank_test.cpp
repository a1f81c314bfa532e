#include <gtest/gtest.h>

#include <cmath>

#include "probe_fixture.h"

namespace ddc::sim::test {
namespace {

// Readings as a master sees them: PV and the four dynamic variables of command 3.
struct Readings {
    float current, liquid, gas, level, water;
};

Readings read3(LinkedProbe& p) {
    const auto reply = p.send(3);
    hart::Reader r(reply->payload());
    Readings out{};
    out.current = r.f32();
    r.u8();
    out.liquid = r.f32();
    r.u8();
    out.gas = r.f32();
    r.u8();
    out.level = r.f32();
    r.u8();
    out.water = r.f32();
    EXPECT_FALSE(r.short_read());
    return out;
}

TEST(SimTank, ReadingsArePlausible) {
    for (uint64_t seed : {1u, 2u, 99u}) {
        SCOPED_TRACE(seed);
        LinkedProbe p({.seed = seed});
        const auto r = read3(p);
        EXPECT_GT(r.liquid, 10.0f);
        EXPECT_LT(r.liquid, 40.0f);
        EXPECT_GT(r.gas, 0.0f);
        EXPECT_LT(r.gas, 50.0f);
        EXPECT_GT(r.level, 2.0f);   // metres, below the top of a 9 m probe
        EXPECT_LT(r.level, 7.0f);
        EXPECT_GT(r.water, 0.0f);
        EXPECT_LT(r.water, 0.2f);
        EXPECT_GE(r.current, 4.0f);
        EXPECT_LE(r.current, 20.0f);
        // elements below the surface read the liquid, those above the gas
        EXPECT_NEAR(*p.probe.parameter(10), r.liquid, 1.0);
        EXPECT_NEAR(*p.probe.parameter(25), r.gas, 6.0);
    }
}

TEST(SimTank, SameSeedSameTank) {
    LinkedProbe a({.seed = 5}), b({.seed = 5}), c({.seed = 6});
    a.probe.advance(1234.0);
    b.probe.advance(1234.0);
    c.probe.advance(1234.0);
    for (uint8_t code : {0, 1, 2, 10, 17, 50}) {
        SCOPED_TRACE(static_cast<int>(code));
        EXPECT_EQ(*a.probe.parameter(code), *b.probe.parameter(code));
        EXPECT_NE(*a.probe.parameter(code), *c.probe.parameter(code));
    }
}

TEST(SimTank, MovesSlowlyWithSimulatedTime) {
    LinkedProbe p({.seed = 3});
    const double t0 = *p.probe.parameter(10), level0 = *p.probe.parameter(2);
    EXPECT_EQ(*p.probe.parameter(10), t0);  // time stands still without advance
    p.probe.advance(60.0);
    EXPECT_NEAR(*p.probe.parameter(10), t0, 0.1);
    EXPECT_NEAR(*p.probe.parameter(2), level0, 0.01);
    p.probe.advance(3 * 3600.0);
    EXPECT_NE(*p.probe.parameter(10), t0);
    EXPECT_GT(std::abs(*p.probe.parameter(2) - level0), 1e-4);
}

TEST(SimTank, TicksPerTransactionWhenAsked) {
    LinkedProbe p({.seconds_per_transaction = 2.0});
    p.send(0);
    p.send(0);
    EXPECT_EQ(p.probe.time(), 4.0);
}

TEST(SimTank, WrittenLevelMovesTheAverages) {
    LinkedProbe p({.seed = 4, .initial_protect_code = 862});
    ASSERT_EQ(p.write(code::kMeasuredDistance, float_bytes(9.5f)), rc::kSuccess);  // every element submerged
    EXPECT_FLOAT_EQ(static_cast<float>(*p.probe.parameter(2)), 9.5f);
    double sum = 0;
    for (uint8_t k = 0; k < 16; ++k) sum += *p.probe.parameter(static_cast<uint8_t>(10 + k));
    EXPECT_NEAR(*p.probe.parameter(0), sum / 16, 1e-4);
}

TEST(SimTank, ElementsBeyondTheCountReadTheOpenErrorValue) {
    LinkedProbe p({.initial_protect_code = 862});
    ASSERT_EQ(p.write(code::kElementCount, {8}), rc::kSuccess);
    EXPECT_FLOAT_EQ(static_cast<float>(*p.probe.parameter(18)), 359.5f);  // element 9
    EXPECT_EQ(p.write(18, float_bytes(20.0f)), rc::kInvalidSelection);   // nothing to trim there
    EXPECT_EQ(p.write(17, float_bytes(20.0f)), rc::kSuccess);            // element 8 trimmed
    EXPECT_FLOAT_EQ(static_cast<float>(*p.probe.parameter(17)), 20.0f);
}

}  // namespace
}  // namespace ddc::sim::test
