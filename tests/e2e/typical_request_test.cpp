// Reading the zero adjustment of temperature element 3 with element 3 chosen in the calibration
// menu: the pre-read action selects the element with command 145, then command 144 transaction 13
// reads the value through the element's own parameter table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/probe_session.h"
#include "runtime/method_context.h"
#include "simulator/parameters.h"

namespace ddc::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using sim::code::kCalibrationSelect;
using sim::code::kZeroAdjust;

TEST(SessionTypicalRequest, ReadZeroAdjustOfElementThreeSelectsThenReadsTransaction13) {
    ProbeSession p;
    p.probe->set_parameter(kCalibrationSelect, 2);
    p.probe->set_parameter(kZeroAdjust, 1.5);
    p.probe->set_parameter(kCalibrationSelect, 0);  // the device serves element 1 until told otherwise
    p.host->set_value("parCalibrationSelect", host::Variant::i4(2));
    p.session->methods().set_tracing(true);  // a session keeps the method trace only when asked

    const host::Variant v = p.session->read("parZeroAdjust_3");

    // Step 3: "set_element_CS_3" writes 2 into the selector, varIdx 112, marker 251.
    // Step 4: transaction 13 with varIdx3 = 113 (code 71); the reply's last item is the value.
    ASSERT_EQ(p.trace.size(), 2u);
    EXPECT_THAT(p.trace[0], StartsWith("145/1 > varIdx=112 251 parCalibrationSelect_DEVICE=2 < response_code=0 "));
    EXPECT_THAT(p.trace[1], StartsWith("144/13 > varIdx3=113 < response_code=0 "));
    EXPECT_THAT(p.trace[1], HasSubstr(" varIdx3=113 0 parZeroAdjust_3=1.5"));
    EXPECT_EQ(v, host::Variant::r4(1.5f));
    EXPECT_EQ(p.host->value("parZeroAdjust_3"), host::Variant::r4(1.5f));
    EXPECT_EQ(*p.probe->parameter(kCalibrationSelect), 2.0);

    // The method body's own calls, as the method runtime saw them.
    std::vector<std::string> ops;
    for (const runtime::TraceCall& c : p.session->methods().trace()) ops.push_back(c.op);
    EXPECT_THAT(ops, ElementsAre("GetMethodContext", "SetHandling1", "SetHandling3", "SetHandlingMask2",
                                 "SetHandlingMask3", "AssignLong", "AssignLong", "CommitValues", "SendCommand",
                                 "Aborted"));
    EXPECT_TRUE(p.host->errors().empty()) << p.host->errors().front();
}

TEST(SessionTypicalRequest, ElementNotSelectedIsNotReadable) {
    ProbeSession p;
    p.host->set_value("parCalibrationSelect", host::Variant::i4(4));
    try {
        p.session->read("parZeroAdjust_3");
        FAIL() << "read an element that is not selected";
    } catch (const runtime::SessionError& e) {
        EXPECT_STREQ(e.what(), "cannot read parZeroAdjust_3: not valid now (validity)");
    }
    EXPECT_TRUE(p.trace.empty());
}

}  // namespace
}  // namespace ddc::test
