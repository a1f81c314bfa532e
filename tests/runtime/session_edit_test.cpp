// User edits: the checks that refuse them and the path an accepted edit takes to the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/probe_session.h"

namespace ddc::test {
namespace {

using host::Variant;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(SessionEdit, RefusesWhatHandlingValidityRangeOrEnumerationForbid) {
    ProbeSession p;
    // Each case gives its own protect code, because the handling refusals depend on it: the same
    // hysteresis width edit is allowed with 862 and refused with 1.
    struct Case {
        const char* name;
        Variant value;
        int protect_code;
        // check_edit returns an empty string when the edit is accepted, and otherwise the whole
        // refusal text.
        const char* error;  // empty: allowed
    } cases[] = {
        {"parHystereseWidth", Variant::r8(99.999), 862, ""},
        {"parHystereseWidth", Variant::r8(1.0), 1, "cannot write parHystereseWidth: its handling does not permit writing now (handling)"},
        {"parLiquidAverageTemperature", Variant::r8(1.0), 862, "cannot write parLiquidAverageTemperature: its handling does not permit writing now (handling)"},
        {"ResistanceAdjust_5", Variant::r8(1.0), 862, "cannot write ResistanceAdjust_5: not valid now (validity)"},
        {"parZeroAdjust_3", Variant::r8(1200), 862, "cannot write parZeroAdjust_3: 1200 is above its maximum 1000 (range)"},
        {"parZeroAdjust_3", Variant::r8(-1000.5), 862, "cannot write parZeroAdjust_3: -1000.5 is below its minimum -1000 (range)"},
        {"parTemperatureUnit", Variant::i4(34), 862, "cannot write parTemperatureUnit: 34 is not one of its values (enumeration)"},
        {"parElementNumber", Variant::r8(2.5), 862, "cannot write parElementNumber: it takes a whole number"},
        {"tag", Variant::i4(3), 862, "cannot write tag: it takes a text"},
        {"tag", Variant::str(u"TOO LONG1"), 862, "cannot write tag: at most 8 characters"},
        {"tag", Variant::str(u"A~"), 862, "cannot write tag: '~' has no packed-ASCII code"},
        {"date", Variant::str(u"2020-13-01"), 862, "cannot write date: a date is written YYYY-MM-DD (1900 to 2155)"},
        {"parProtectCode", Variant::i4(1200), 862, "cannot write parProtectCode: *** is above its maximum 999 (range)"},
        {"noSuchVariable", Variant::i4(0), 862, "no variable named noSuchVariable"},
    };
    // Set once before the loop, so every case is judged with the calibration selection at 2.
    p.host->set_value("parCalibrationSelect", Variant::i4(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each check, so no case inherits the protect code of the case before it.
        p.host->set_value("parProtectCode", Variant::i4(c.protect_code));
        EXPECT_EQ(p.session->check_edit(c.name, c.value), c.error);
    }
    // A rule that refuses is judged again on its inputs as the device holds them (read when not
    // known yet); a check never writes.
    for (const std::string& line : p.trace) EXPECT_NE(line.rfind("145/", 0), 0u) << line;
}

// The host's protect code lets the user write, but the device stays locked until the code goes to
// it.
TEST(SessionEdit, ProtectCodeEditUnlocksTheDeviceWithoutShowingTheCode) {
    ProbeSession p;
    p.host->set_value("parProtectCode", Variant::i4(958));  // the user may write; the device is locked
    try {
        p.session->write("parHystereseWidth", Variant::r8(1.25));
        FAIL() << "a locked device took a write";
    } catch (const runtime::SessionError& e) {
        // The refusal names the variable, the command and the device's response code together with
        // its text.
        EXPECT_STREQ(e.what(), "writing parHystereseWidth failed: command 145: response code 7 \"In write protect mode\"");
    }
    EXPECT_NE(p.host->value("parHystereseWidth").as_double(), 1.25f);  // the host keeps the device's value

    // The code goes out on command 145 with its value masked, and after this the device accepts
    // the same write that it refused before.
    p.session->write("parProtectCode", Variant::i4(958));  // post-edit: the device receives 862
    EXPECT_TRUE(p.probe->unlocked());
    p.session->write("parHystereseWidth", Variant::r8(1.25));
    EXPECT_EQ(*p.probe->parameter(46), 1.25);

    // One trace line for each write: the refused one, the protect code, then the accepted one, so
    // trace[1] is the protect code write.
    ASSERT_EQ(p.trace.size(), 3u);
    EXPECT_THAT(p.trace[1], HasSubstr("145/1 > varIdx=121 251 parProtectCode_DEVICE=*** <"));
    // Neither the code the user typed nor the one sent to the device shows in any trace line.
    EXPECT_THAT(p.trace, Each(Not(HasSubstr("862"))));
    EXPECT_THAT(p.trace, Each(Not(HasSubstr("958"))));
}

}  // namespace
}  // namespace ddc::test
