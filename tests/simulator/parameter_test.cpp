/*
 * Drives the simulated probe through command 144, which reads a parameter by its BCD index, and
 * command 145, which writes one, over a LinkedProbe. Each test checks the values, response codes
 * and side effects. Most writes use the fixture's write helper, and an accepted one raises
 * write_count and the configuration-changed status bit. Reads go either over the wire through send
 * or straight to probe.parameter. Selector codes decide which element the per-element codes show,
 * so those tests write the selector before the code it governs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "probe_fixture.h"

namespace ddc::sim::test {
namespace {

// Each index byte is the code's decimal number written as hex digits, so code 79 is 0x79. The
// reply echoes the index, then a zero byte, then the value high byte first. Widths vary: one byte
// for units, two for the protect code, three for the serial number and four for floats.
TEST(SimParameters, Command144ReadsByBcdIndex) {
    LinkedProbe p;
    struct Case { uint8_t index; Bytes payload; };
    const Case cases[] = {
        {0x79, {0x79, 0x00, 0x00, 0x00}},              // code 79 protect code, 2 bytes: 0
        {0x81, {0x81, 0x00, 0x20}},                    // code 81 temperature unit: 32 degC
        {0x95, {0x95, 0x00, 0x11}},                    // code 95 manufacturer 17
        {0x99, {0x99, 0x00, 0xB8}},                    // code 99 device type 184
        {0x90, {0x90, 0x00, 0x05, 0xA3, 0xC1}},        // code 90 serial number, 3 bytes
        {0x72, {0x72, 0x00, 0x3F, 0x80, 0x00, 0x00}},  // code 72 adjust span 1.0
        {0x29, {0x29, 0x00, 0x43, 0x7A, 0x00, 0x00}},  // code 29 upper sensor limit 250.0
        {0x93, {0x93, 0x00, 0x00}},                    // code 93 custody mode off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.index));
        const auto reply = p.send(144, {c.index});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->response_code(), rc::kSuccess);
        EXPECT_EQ(payload(*reply), c.payload);
    }
}

// Each refusal comes back with an empty payload. A missing index, codes with no parameter and a
// byte with a digit above 9 (0x3A) are all refused this way.
TEST(SimParameters, Command144Refusals) {
    LinkedProbe p;
    struct Case { const char* name; Bytes request; uint8_t code; };
    const Case cases[] = {
        {"no index", {}, rc::kTooFewBytes},
        {"code 56 does not exist", {0x56}, rc::kInvalidSelection},
        {"code 64 does not exist", {0x64}, rc::kInvalidSelection},
        {"not a BCD index", {0x3A}, rc::kInvalidSelection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = p.send(144, c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->response_code(), c.code);
        EXPECT_TRUE(reply->payload().empty());
    }
}

// One write attempt: the protection settings the probe starts with, the code and its raw bytes,
// the expected response code, and the read-back; after is left empty where the read-back is not
// checked.
struct WriteCase {
    const char* name;
    bool unlocked, write_protect, custody;
    uint8_t code;
    Bytes value;
    uint8_t expected;
    std::optional<double> after;  // value read back, in wire units
};

TEST(SimParameters, Command145HonoursProtection) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The protect code goes high byte first: {0x03, 0x5E} is 3*256+94 = 862 and {0x03, 0xE8} is
    // 1000. A refused write keeps the old value, so after shows 32 for the unit and 0 or 862 for
    // the protect code.
    const WriteCase cases[] = {
        {"locked: temperature unit", false, false, false, 81, {33}, rc::kWriteProtected, 32},
        {"unlocked: temperature unit", true, false, false, 81, {33}, rc::kSuccess, 33},
        {"unlocked, custody: temperature unit", true, false, true, 81, {33}, rc::kWriteProtected, 32},
        {"unlocked, write protected: temperature unit", true, true, false, 81, {33}, rc::kWriteProtected, 32},
        {"locked: protect code 862 unlocks", false, false, false, 79, {0x03, 0x5E}, rc::kSuccess, 862},
        {"custody: protect code", false, false, true, 79, {0x03, 0x5E}, rc::kWriteProtected, 0},
        {"write protected: protect code", false, true, false, 79, {0x03, 0x5E}, rc::kWriteProtected, 0},
        {"unlocked: protect code 1000", true, false, false, 79, {0x03, 0xE8}, rc::kTooHigh, 862},
        {"locked: calibration selector", false, false, false, 70, {19}, rc::kSuccess, 19},
        {"protected, custody: volume selector", false, true, true, 53, {15}, rc::kSuccess, 15},
        {"unlocked: selector 16 is no element", true, false, false, 70, {16}, rc::kInvalidValue, 0},
        {"unlocked: unit 34 not offered", true, false, false, 81, {34}, rc::kInvalidValue, 32},
        {"unlocked: element count 17", true, false, false, 82, {17}, rc::kTooHigh, 16},
        {"unlocked: element count 0", true, false, false, 82, {0}, rc::kTooLow, 16},
        {"unlocked: adjust span 1.1", true, false, false, 72, float_bytes(1.1f), rc::kSuccess, 1.1f},
        {"unlocked: adjust span 1.5", true, false, false, 72, float_bytes(1.5f), rc::kTooHigh, 1.0},
        {"unlocked: adjust span 0.5", true, false, false, 72, float_bytes(0.5f), rc::kTooLow, 1.0},
        {"unlocked: adjust span NaN", true, false, false, 72, float_bytes(nan), rc::kInvalidValue, 1.0},
        {"unlocked: float cut short", true, false, false, 72, {0x3F, 0x80}, rc::kTooFewBytes, 1.0},
        {"unlocked: measured value", true, false, false, 0, float_bytes(20.0f), rc::kInvalidSelection, {}},
        {"unlocked: code 56 does not exist", true, false, false, 56, {0}, rc::kInvalidSelection, {}},
        {"unlocked: position of evenly spaced element", true, false, false, 30, float_bytes(1.0f),
         rc::kInvalidSelection, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh probe for each case: an initial protect code of 862 starts it unlocked, 0 starts
        // it locked.
        LinkedProbe p({.initial_protect_code = static_cast<uint16_t>(c.unlocked ? 862 : 0)});
        // Taking the first reply here means the status read after the write reflects only that
        // write.
        p.send(0);  // past the cold start
        p.probe.set_write_protect(c.write_protect);
        p.probe.set_custody(c.custody);
        EXPECT_EQ(p.write(c.code, c.value), c.expected);
        const bool accepted = c.expected == rc::kSuccess;
        // write_count rises only for an accepted write, so a refused one left the probe's settings
        // as they were.
        EXPECT_EQ(p.probe.write_count(), accepted ? 1u : 0u);
        // selectors choose what is shown; they do not change the configuration
        const bool configures = accepted && c.code != 70 && c.code != 53;
        // Refused writes and selector writes (70, 53) must leave the configuration-changed bit
        // clear. Every other accepted write, including the protect code, must set it.
        EXPECT_EQ((p.send(0)->device_status() & kStatusConfigChanged) != 0, configures);
        if (c.after) {
            // 1.1f is widened to double here, so the read-back must equal the stored float
            // exactly, not the double 1.1.
            EXPECT_DOUBLE_EQ(*p.probe.parameter(c.code), *c.after);
        }
    }
}

// The unlocking code comes from the probe's unlock_code setting (123 here). unlock() is accepted
// and stores its code, yet it leaves the probe locked.
TEST(SimParameters, UnlockCodeIsASetting) {
    LinkedProbe p({.unlock_code = 123});
    EXPECT_EQ(p.unlock(), rc::kSuccess);  // 862 is stored, but does not unlock this probe
    EXPECT_FALSE(p.probe.unlocked());
    EXPECT_EQ(p.write(81, {33}), rc::kWriteProtected);
    // {0x00, 0x7B} is 123, the configured code, so this write unlocks.
    EXPECT_EQ(p.write(79, {0x00, 0x7B}), rc::kSuccess);
    EXPECT_TRUE(p.probe.unlocked());
    EXPECT_EQ(p.write(81, {33}), rc::kSuccess);
    EXPECT_EQ(p.write(79, {0x00, 0x01}), rc::kSuccess);  // any other code locks again
    EXPECT_EQ(p.write(81, {32}), rc::kWriteProtected);
}

// A write request is index, marker byte, value. A zero in the marker's place is an invalid
// selection, and an index alone is too few bytes.
TEST(SimParameters, Command145NeedsItsMarkerByte) {
    LinkedProbe p({.initial_protect_code = 862});
    EXPECT_EQ(p.send(145, {0x81, 0x00, 33})->response_code(), rc::kInvalidSelection);
    EXPECT_EQ(p.send(145, {0x81})->response_code(), rc::kTooFewBytes);
    EXPECT_TRUE(p.send(145, {0x81, kWriteMarker, 33})->payload().empty());  // a write reply is status only
}

// Selector value n picks element n+1, so 2 is element 3. The per-element codes then read or write
// that element, and each element keeps its own zero and resistance adjust.
TEST(SimParameters, PerElementCodesFollowTheSelectors) {
    LinkedProbe p({.initial_protect_code = 862});
    // Reads the probe directly, bypassing the wire and protection.
    auto read = [&](uint8_t code) { return *p.probe.parameter(code); };
    // element 3: selector value 2
    ASSERT_EQ(p.write(70, {2}), rc::kSuccess);
    ASSERT_EQ(p.write(71, float_bytes(1.5f)), rc::kSuccess);   // zero adjust
    ASSERT_EQ(p.write(76, float_bytes(-0.25f)), rc::kSuccess); // resistance adjust
    EXPECT_DOUBLE_EQ(read(73), read(12));                      // selected temperature is element 3's
    EXPECT_DOUBLE_EQ(read(74), read(32));                      // and so is the position
    const double ohm = read(75);
    EXPECT_GT(ohm, 100.0);
    EXPECT_LT(ohm, 120.0);  // Pt100 between 0 and 50 degC
    // element 1 keeps its own calibration
    ASSERT_EQ(p.write(70, {0}), rc::kSuccess);
    // Element 1 was never adjusted, so both of its adjusts read exactly 0.
    EXPECT_EQ(read(71), 0.0);
    EXPECT_EQ(read(76), 0.0);
    ASSERT_EQ(p.write(70, {2}), rc::kSuccess);
    EXPECT_FLOAT_EQ(static_cast<float>(read(71)), 1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(read(76)), -0.25f);
    // the reference element: a 100 ohm resistor at its own position
    ASSERT_EQ(p.write(70, {19}), rc::kSuccess);
    EXPECT_NEAR(read(73), 0.0, 0.01);
    EXPECT_NEAR(read(75), 100.0, 0.01);
    // Here the reference element's position is writable while spacing is even. Code 30, an
    // ordinary element's position, is refused in Command145HonoursProtection.
    ASSERT_EQ(p.write(74, float_bytes(0.125f)), rc::kSuccess);  // allowed while evenly spaced
    EXPECT_EQ(read(74), 0.125);
    // volume follows the volume selector, not the calibration selector
    ASSERT_EQ(p.write(53, {4}), rc::kSuccess);
    // Volume is per element too: element 5 (selector 4) keeps 4321, and element 6 shows a value of
    // its own.
    ASSERT_EQ(p.write(55, float_bytes(4321.0f)), rc::kSuccess);
    EXPECT_EQ(read(55), 4321.0);
    EXPECT_DOUBLE_EQ(read(54), read(34));  // element 5's position
    ASSERT_EQ(p.write(53, {5}), rc::kSuccess);
    EXPECT_NE(read(55), 4321.0);
}

// Selector 0's zero adjust of 2.0 raises code 10 by 2.0 within 1e-4, so the adjust is added to the
// reading.
TEST(SimParameters, ZeroAdjustShiftsTheElementReading) {
    LinkedProbe p({.initial_protect_code = 862});
    const double before = *p.probe.parameter(10);
    ASSERT_EQ(p.write(70, {0}), rc::kSuccess);
    ASSERT_EQ(p.write(71, float_bytes(2.0f)), rc::kSuccess);
    EXPECT_NEAR(*p.probe.parameter(10), before + 2.0, 1e-4);
}

// Choosing degF (33) and mm (49) converts what code 12 and code 86 carry. Limits are checked in
// the new unit: 359.5*1.8+32 = 679.1, so 679 passes and 680 is too high.
TEST(SimParameters, UnitsApplyOnTheWire) {
    LinkedProbe p({.initial_protect_code = 862});
    const double celsius = *p.probe.parameter(12);
    const double bottom_m = *p.probe.parameter(86);
    ASSERT_EQ(p.write(81, {33}), rc::kSuccess);  // degF
    ASSERT_EQ(p.write(84, {49}), rc::kSuccess);  // mm
    EXPECT_NEAR(*p.probe.parameter(12), celsius * 1.8 + 32.0, 1e-3);
    EXPECT_NEAR(*p.probe.parameter(86), bottom_m * 1000.0, 1e-2);
    // limits hold in the unit chosen: 359.5 degC is 679.1 degF
    EXPECT_EQ(p.write(88, float_bytes(679.0f)), rc::kSuccess);
    EXPECT_EQ(p.write(88, float_bytes(680.0f)), rc::kTooHigh);
    const auto pv = p.send(1);
    EXPECT_EQ(pv->payload()[0], 33);  // PV unit follows
}

// The upper limit is 250.0 (code 29, read above), so a lower limit of 249.95 breaks the 0.1 gap
// (249.95 > 249.9). The refused upper write leaves 250 in place, so 0.0 is taken.
TEST(SimParameters, SensorLimitsKeepTheirOrder) {
    LinkedProbe p({.initial_protect_code = 862});
    EXPECT_EQ(p.write(28, float_bytes(249.95f)), rc::kTooHigh);  // lower above upper - 0.1
    EXPECT_EQ(p.write(29, float_bytes(-49.95f)), rc::kTooLow);   // upper below lower + 0.1
    EXPECT_EQ(p.write(28, float_bytes(0.0f)), rc::kSuccess);
}

// With even spacing, code 31 is bottom plus one interval: 0.3+0.55 = 0.85, and after the bottom
// (86) moves to 0.5 it is 0.5+0.55 = 1.05. Writing 1 to code 85 ends even spacing: positions keep
// their computed values and code 31 becomes writable.
TEST(SimParameters, EvenSpacingAndFreePositions) {
    LinkedProbe p({.initial_protect_code = 862});
    EXPECT_FLOAT_EQ(static_cast<float>(*p.probe.parameter(31)), 0.85f);  // bottom 0.3 + interval 0.55
    ASSERT_EQ(p.write(86, float_bytes(0.5f)), rc::kSuccess);
    EXPECT_FLOAT_EQ(static_cast<float>(*p.probe.parameter(31)), 1.05f);
    ASSERT_EQ(p.write(85, {1}), rc::kSuccess);  // not even: positions become free and stay put
    EXPECT_FLOAT_EQ(static_cast<float>(*p.probe.parameter(31)), 1.05f);
    ASSERT_EQ(p.write(31, float_bytes(2.0f)), rc::kSuccess);
    EXPECT_EQ(*p.probe.parameter(31), 2.0);
}

// raise_error moves the present error (80) into the previous error (91). After 3 then 7, the
// present error is 7 and the previous 3.
TEST(SimParameters, ClearMemoryForgetsTheLastError) {
    LinkedProbe p({.initial_protect_code = 862});
    p.probe.raise_error(3);
    p.probe.raise_error(7);
    EXPECT_EQ(*p.probe.parameter(80), 7);
    EXPECT_EQ(*p.probe.parameter(91), 3);
    // While an error is present, a PV read is flagged as an update failure and command 0 carries
    // the malfunction bit.
    EXPECT_EQ(p.send(1)->response_code(), rc::kUpdateFailure);
    EXPECT_NE(p.send(0)->device_status() & kStatusMalfunction, 0);
    // Writing 1 to code 47 clears the previous error to 0.
    ASSERT_EQ(p.write(47, {1}), rc::kSuccess);
    EXPECT_EQ(*p.probe.parameter(91), 0);
    EXPECT_EQ(*p.probe.parameter(47), 0);  // a trigger reads back as "none"
}

// set_parameter skips protection and the write counter, yet it still returns false for absent
// codes and for the computed code 0.
TEST(SimParameters, TestAccessBypassesProtection) {
    LinkedProbe p;
    EXPECT_TRUE(p.probe.set_parameter(81, 35));
    EXPECT_EQ(*p.probe.parameter(81), 35);
    EXPECT_TRUE(p.probe.set_parameter(93, 1));
    EXPECT_EQ(*p.probe.parameter(93), 1);
    EXPECT_FALSE(p.probe.set_parameter(56, 1));  // no such code
    EXPECT_FALSE(p.probe.set_parameter(0, 1));   // computed by the probe
    // Code 64 has no parameter, so parameter returns an empty optional.
    EXPECT_FALSE(p.probe.parameter(64).has_value());
    EXPECT_EQ(p.probe.write_count(), 0u);
}

}  // namespace
}  // namespace ddc::sim::test
