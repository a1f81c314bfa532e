/*
 * Tests the element-selection methods, the protect-code post-edit, the device-type read and the
 * two copying post-edits, and checks that access codes are masked in the trace. Each test installs
 * a RecordingSender before running a body, then compares the flattened trace, the commands sent
 * and the variables left behind. Tests that run several bodies clear the trace between them where
 * one run's calls are to be compared alone.
 */
#include <gtest/gtest.h>

#include "method_test_support.h"

namespace ddc::test {
namespace {

// selector is the variable the method writes, value is the element number minus one, and var_idx
// is the index written to varIdx before command 145.
struct Selection {
    std::string method;
    std::string selector;
    int value;
    int var_idx;
};

// The two families, written out from the element numbers.
std::vector<Selection> selection_methods() {
    std::vector<Selection> out;
    // The CS family has elements 1 to 16 plus 20, so set_element_CS_20 writes 19. Its varIdx is
    // 112, while the EP family uses 83.
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20})
        out.push_back({"set_element_CS_" + std::to_string(n), "parCalibrationSelect_DEVICE", n - 1, 112});
    for (int n = 1; n <= 16; ++n) out.push_back({"set_element_EP_" + std::to_string(n), "ElementPoint", n - 1, 83});
    return out;
}

TEST_F(MethodTest, EverySelectionMethodWritesItsElementAndSends145Once) {
    for (const Selection& s : selection_methods()) {
        SCOPED_TRACE(s.method);
        // The trace builds up across runs, so it is cleared for each method to leave only that
        // method's calls.
        rt.clear_trace();
        auto& dev = device({}, {s.selector, "varIdx"});
        run(s.method);
        EXPECT_EQ(calls(), (std::vector<std::string>{
                               "GetMethodContext(" + s.method + ")", "SetHandling1(0)", "SetHandling3(0)",
                               "SetHandlingMask2(255, 0)", "SetHandlingMask3(255, 0)",
                               "AssignLong(" + s.selector + ", " + std::to_string(s.value) + ")",
                               "AssignLong(varIdx, " + std::to_string(s.var_idx) + ")", "CommitValues()",
                               "SendCommand(145)", "Aborted()"}));
        ASSERT_EQ(dev.sent.size(), 1u);
        // The sent values match the assigned ones, which shows that CommitValues happened before
        // SendCommand(145).
        EXPECT_EQ(dev.sent[0].values, (std::vector<double>{double(s.value), double(s.var_idx)}));
    }
    // 17 CS methods plus 16 EP methods.
    EXPECT_EQ(selection_methods().size(), 33u);
}

// Command 145 reports Aborted and the method runs as an abort method (in_abort true). Both runs
// still send 145, the second one carrying 19. The registered abort method never runs, so
// __DDC__DTM_is_online stays 0, and no AbortMethods call appears.
TEST_F(MethodTest, SelectionRepeatsAndEndsQuietlyAsAbortMethod) {
    auto& dev = device({145}, {"parCalibrationSelect_DEVICE"});
    rt.set_abort_methods({"set__DDC__DTM_is_online"});
    run("set_element_CS_20", host::kTrue);
    run("set_element_CS_20", host::kTrue);
    EXPECT_EQ(dev.commands(), (std::vector<int>{145, 145}));
    EXPECT_EQ(dev.sent[1].values[0], 19);
    EXPECT_EQ(value("__DDC__DTM_is_online"), 0);
    for (const auto& c : calls()) EXPECT_NE(c, "AbortMethods()");
}

TEST_F(MethodTest, ProtectCodePostEditWritesTheDeviceValue) {
    const struct {
        int entered;
        int device;
    } cases[] = {{862, 862}, {958, 862}, {827, 827}, {0, 1}, {999, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entered);
        set("parProtectCode", c.entered);
        auto& dev = device({}, {"parProtectCode_DEVICE", "varIdx"});
        run("parProtectCode_post_edit");
        ASSERT_EQ(dev.commands(), std::vector<int>{145});
        EXPECT_EQ(dev.sent[0].values, (std::vector<double>{double(c.device), 121}));
        // The entered code itself is left unchanged, and only the _DEVICE copy carries the mapped
        // value.
        EXPECT_EQ(value("parProtectCode"), c.entered);
    }
}

TEST_F(MethodTest, DeviceTypeReadCopiesTheDeviceCode) {
    set("parProtectCode", 958);
    set("parProtectCode_DEVICE", 862);
    device();
    run("post_read_device_type");
    // The read sends command 144 and then copies parProtectCode_DEVICE into parProtectCode, with
    // varIdx set to 121.
    EXPECT_EQ(sender->commands(), std::vector<int>{144});
    EXPECT_EQ(value("parProtectCode"), 862);
    EXPECT_EQ(value("varIdx"), 121);

    set("parProtectCode", 958);
    // When 144 reports Aborted, the copy is skipped and parProtectCode keeps 958.
    device({144});
    run("post_read_device_type");
    EXPECT_EQ(value("parProtectCode"), 958);
}

TEST_F(MethodTest, PostEditCopiesSendNothing) {
    const struct {
        const char* method;
        const char* from;
        const char* to;
    } cases[] = {{"post_edit_parCalibrationSelect", "parCalibrationSelect", "parCalibrationSelect_DEVICE"},
                 {"post_edit_parPVUpperSensorLimit", "parPVUpperSensorLimit", "parPVUpperSensorLimit_DIAGNOSTIC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        rt.clear_trace();
        set(c.from, 7);
        device();
        run(c.method);
        // Both post-edits do only a variable-to-variable copy and a commit, with no handling setup
        // and no command.
        EXPECT_EQ(calls(), (std::vector<std::string>{std::string("GetMethodContext(") + c.method + ")",
                                                     std::string("AssignVariable(") + c.to + ", " + c.from + ")",
                                                     "CommitValues()"}));
        EXPECT_EQ(value(c.to), 7);
        EXPECT_TRUE(sender->commands().empty());
    }
}

// Access codes never show in the trace, neither as arguments nor as values read or left behind.
TEST_F(MethodTest, TraceMasksProtectCodes) {
    set("parProtectCode", 958);
    // A default sender is needed because both bodies send commands.
    device();
    run("parProtectCode_post_edit");
    // init_download also writes 862 into parProtectCode_DEVICE, so both codes pass through the
    // trace.
    run("__DDC__init_download");
    const auto c = calls();
    for (const auto& s : c) {
        EXPECT_EQ(s.find("958"), std::string::npos) << s;
        EXPECT_EQ(s.find("862"), std::string::npos) << s;
    }
    // The variable name stays visible while its value is replaced by "***".
    EXPECT_NE(std::find(c.begin(), c.end(), "IntegerValue(parProtectCode)"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "AssignLong(parProtectCode_DEVICE, ***)"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "AssignInteger(parProtectCode_DEVICE, ***)"), c.end());
    // An assigned value is masked exactly when the host marks the variable as secret, and a masked
    // value keeps an empty string.
    for (const auto& v : rt.assigned_values()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.masked, host->is_secret(v.name));
        if (v.masked) {
            EXPECT_TRUE(v.value.empty());
        }
    }
    // Even the value an IntegerValue read returns is kept in the trace only as "***".
    for (const auto& t : rt.trace()) {
        if (t.op == "IntegerValue" && std::get<std::string>(t.args[0]) == "parProtectCode") {
            EXPECT_EQ(std::get<std::string>(*t.result), "***");
        }
    }
}

}  // namespace
}  // namespace ddc::test
