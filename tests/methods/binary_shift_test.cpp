/*
 * Table-driven tests for BinaryShift::RShift, BinaryShift::LShift and IsNanOrInfinity. The shift
 * cases work on the value's own width (16 bits for i2, 32 for i4, 8 for byte) and fill with zeros
 * from either end. A count at or past the width gives 0, a negative count shifts the other way,
 * and a count of 0 returns the value unchanged. The rejection cases expect a HostError carrying
 * kErrInvalidArg, "wrong data type" and the name of the shift that actually ran.
 */
#include <gtest/gtest.h>

#include <limits>

#include "methods/binary_shift.h"

namespace ddc::methods {
namespace {

using host::Variant;

TEST(BinaryShift, Shifts) {
    enum Dir { Right, Left };
    // Worked values: i2 -1 is 0xFFFF, and a right shift by 1 gives 0x7FFF = 32767. 0x4001 shifted
    // left by 2 gives 0x10004, cut to 16 bits as 4. 3 shifted left by 30 is 0xC0000000, read as i4
    // -1073741824.
    const struct {
        Dir dir;
        Variant value;
        std::int32_t count;
        Variant expected;
    } cases[] = {
        {Right, Variant::i2(-1), 1, Variant::i2(32767)},
        {Right, Variant::i2(7), 1, Variant::i2(3)},
        {Right, Variant::i2(-32768), 15, Variant::i2(1)},
        {Right, Variant::i2(-2), 3, Variant::i2(8191)},
        {Right, Variant::i2(-1), 16, Variant::i2(0)},
        {Right, Variant::i4(-1), 1, Variant::i4(2147483647)},
        {Right, Variant::i4(-2147483647 - 1), 31, Variant::i4(1)},
        {Right, Variant::i4(123456), 32, Variant::i4(0)},
        {Right, Variant::byte(255), 1, Variant::byte(127)},
        {Right, Variant::byte(255), 8, Variant::byte(0)},
        {Right, Variant::i2(7), -2, Variant::i2(28)},  // negative count shifts the other way
        {Left, Variant::i2(16384), 1, Variant::i2(-32768)},
        {Left, Variant::i2(1), 15, Variant::i2(-32768)},
        {Left, Variant::i2(-1), 1, Variant::i2(-2)},
        {Left, Variant::i2(0x4001), 2, Variant::i2(4)},
        {Left, Variant::i2(5), 16, Variant::i2(0)},
        {Left, Variant::byte(255), 1, Variant::byte(254)},
        {Left, Variant::byte(1), 8, Variant::byte(0)},
        {Left, Variant::i4(0x40000000), 1, Variant::i4(-2147483647 - 1)},
        {Left, Variant::i4(3), 30, Variant::i4(-1073741824)},
        {Left, Variant::i4(-1), 32, Variant::i4(0)},
        {Left, Variant::i4(-1), 40, Variant::i4(0)},
        {Left, Variant::i2(-1), -1, Variant::i2(32767)},
        {Left, Variant::r8(2.5), 0, Variant::r8(2.5)},  // count 0 copies whatever the type
        {Right, Variant::str(u"x"), 0, Variant::str(u"x")},
        {Right, Variant::i4(9), std::numeric_limits<std::int32_t>::min(), Variant::i4(0)},
    };
    for (const auto& c : cases) {
        // Labels each case with its direction, its value read as a double and its count.
        SCOPED_TRACE(testing::Message() << (c.dir == Right ? "RShift " : "LShift ") << c.value.as_double() << " by "
                                        << c.count);
        const Variant got =
            c.dir == Right ? BinaryShift::RShift(c.value, c.count) : BinaryShift::LShift(c.value, c.count);
        EXPECT_EQ(got, c.expected);
    }
}

// r8 1.0 is rejected although it is whole, and r4 with count 40 is rejected rather than zeroed, so
// the type check comes before any width handling.
TEST(BinaryShift, OtherTypesAreRejected) {
    const struct {
        Variant value;
        bool right;
        std::int32_t count;
        const char* source;
    } cases[] = {
        {Variant::r8(1.0), true, 1, "BinaryShift.RShift"},
        {Variant::r8(1.0), false, 1, "BinaryShift.LShift"},
        {Variant::r4(1.0f), false, 40, "BinaryShift.LShift"},
        // Doubles without an integer value are rejected before any conversion.
        {Variant::r8(std::numeric_limits<double>::quiet_NaN()), true, 1, "BinaryShift.RShift"},
        {Variant::r8(1e300), false, 3, "BinaryShift.LShift"},
        {Variant::r8(-std::numeric_limits<double>::infinity()), true, 40, "BinaryShift.RShift"},
        {Variant::boolean(true), true, 1, "BinaryShift.RShift"},
        {Variant(), true, -1, "BinaryShift.LShift"},  // redirected to the left shift
    };
    // The Variant() case calls RShift with count -1 but expects source LShift, so a negative count
    // is handed to the left shift before the type is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // A call that returns normally is reported through ADD_FAILURE. Any other exception type
        // escapes the loop and fails the test.
        try {
            c.right ? BinaryShift::RShift(c.value, c.count) : BinaryShift::LShift(c.value, c.count);
            ADD_FAILURE() << "no error";
        } catch (const host::HostError& e) {
            EXPECT_EQ(e.code(), host::kErrInvalidArg);
            EXPECT_EQ(e.source(), c.source);
            EXPECT_STREQ(e.what(), "wrong data type");
        }
    }
}

// Infinities and NaNs of either sign, signaling NaN included, are expected true. max, lowest, zero
// and the smallest denormal are expected false, each reported as a Bool16.
TEST(IsNanOrInfinity, ExponentAllOnes) {
    using L = std::numeric_limits<double>;
    const struct {
        double x;
        host::Bool16 expected;
    } cases[] = {
        {L::infinity(), host::kTrue},  {-L::infinity(), host::kTrue}, {L::quiet_NaN(), host::kTrue},
        {-L::quiet_NaN(), host::kTrue}, {L::signaling_NaN(), host::kTrue}, {L::max(), host::kFalse},
        {L::lowest(), host::kFalse},   {0.0, host::kFalse},            {L::denorm_min(), host::kFalse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(IsNanOrInfinity(c.x), c.expected);
    }
}

}  // namespace
}  // namespace ddc::methods
