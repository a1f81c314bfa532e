/*
 * Checks the transfer and behaviour method bodies with a table of scenarios, then checks the order
 * of the handling calls, the values sent by init_download, and the two reset counters. Each
 * scenario zeroes every body variable, applies its starting values, installs a sender that aborts
 * on the listed commands and runs the method. It then compares the commands sent and every body
 * variable, against the starting values overlaid by the expected changes.
 */
#include <gtest/gtest.h>

#include <map>

#include "method_test_support.h"

namespace ddc::test {
namespace {

using Values = std::map<std::string, int>;

// abort_on lists the commands whose send reports Aborted. commands is the exact send order
// expected.
struct Scenario {
    const char* what;
    const char* method;
    Values before;
    std::set<int> abort_on;
    std::vector<int> commands;
    Values after;  // variables not listed keep their value from `before` (or 0)
};

TEST_F(MethodTest, TransferAndBehaviourBodies) {
    const Scenario cases[] = {
        {"init_upload sends nothing", "__DDC__init_upload", {{"UpDownloadMode", 2}}, {}, {}, {}},
        {"pre_upload marks the upload", "__DDC__pre_upload", {}, {}, {}, {{"UpDownloadMode", 1}}},
        {"post_upload ends it", "__DDC__post_upload", {{"UpDownloadMode", 1}}, {}, {}, {{"UpDownloadMode", 0}}},
        {"pre_download sends nothing", "__DDC__pre_download", {}, {}, {}, {}},
        {"init_download unlocks the device", "__DDC__init_download", {{"parProtectCode", 123}}, {}, {15, 144, 145},
         {{"UpDownloadMode", 2}, {"parProtectCode_BACKUP", 123}, {"parProtectCode_DEVICE", 862}, {"varIdx", 121}}},
        {"init_download: write protected", "__DDC__init_download", {{"write_protect", 1}, {"parProtectCode", 5}},
         {}, {15, 144}, {{"__DDC__abort_process", 1}, {"varIdx", 147}}},
        {"init_download: custody mode replaces the write-protect verdict", "__DDC__init_download",
         {{"write_protect", 1}, {"parCustodyMode", 1}}, {}, {15, 144}, {{"__DDC__abort_process", 2}, {"varIdx", 147}}},
        {"init_download: an earlier verdict stands", "__DDC__init_download", {{"__DDC__abort_process", 1}}, {},
         {15, 144}, {{"varIdx", 147}}},
        {"init_download: abort at 15", "__DDC__init_download", {{"write_protect", 1}}, {15}, {15}, {}},
        {"init_download: abort at 144", "__DDC__init_download", {{"parCustodyMode", 1}}, {144}, {15, 144},
         {{"varIdx", 147}}},
        {"post_download: second unlock code goes back as the first", "__DDC__post_download",
         {{"UpDownloadMode", 2}, {"parProtectCode_BACKUP", 958}, {"parProtectCode", 862}}, {}, {145},
         {{"UpDownloadMode", 0}, {"parProtectCode", 958}, {"parProtectCode_DEVICE", 862}, {"varIdx", 121}}},
        {"post_download: third code as it is", "__DDC__post_download", {{"parProtectCode_BACKUP", 827}}, {}, {145},
         {{"parProtectCode", 827}, {"parProtectCode_DEVICE", 827}, {"varIdx", 121}}},
        {"post_download: other code gives 1", "__DDC__post_download", {{"parProtectCode_BACKUP", 44}}, {}, {145},
         {{"parProtectCode", 44}, {"parProtectCode_DEVICE", 1}, {"varIdx", 121}}},
        {"invokeRefresh without transfer", "invokeRefresh", {}, {}, {}, {{"__DDC__INVOKEFUNCTIONID", -2}}},
        {"invokeRefresh during a download", "invokeRefresh", {{"UpDownloadMode", 2}}, {}, {}, {}},
        {"online", "set__DDC__DTM_is_online", {}, {}, {}, {{"__DDC__DTM_is_online", 1}}},
        {"refresh after reset arms the counter", "GlobalBehavior_InvokeRefreshAfterReset", {}, {}, {},
         {{"RESETING_LOCAL", 1}}},
        {"reseting with counter 0", "GlobalBehavior_Reseting", {}, {}, {}, {}},
        {"reseting: abort at 0 keeps the counter", "GlobalBehavior_Reseting", {{"RESETING_LOCAL", 3}}, {0}, {0}, {}},
        {"clear memory trigger", "WriteTrigger_ClearMemory", {{"ClearMemory", 3}}, {}, {145},
         {{"ClearMemory", 0}, {"ClearMemory_DEVICE", 3}, {"varIdx", 71}, {"__DDC__INVOKEFUNCTIONID", -2}}},
        {"clear memory: abort at 145", "WriteTrigger_ClearMemory", {{"ClearMemory", 3}}, {145}, {145},
         {{"ClearMemory_DEVICE", 3}, {"varIdx", 71}}},
    };
    for (const Scenario& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by all scenarios in this loop, so every variable is zeroed again
        // first.
        for (std::string_view n : kBodyVariables) set(n, 0);
        for (const auto& [n, v] : c.before) set(n, v);
        device(c.abort_on);
        run(c.method);
        EXPECT_EQ(sender->commands(), c.commands);
        // A variable in neither map is expected to be 0.
        Values expected = c.before;
        for (const auto& [n, v] : c.after) expected[n] = v;
        for (std::string_view n : kBodyVariables) {
            SCOPED_TRACE(n);
            auto it = expected.find(std::string(n));
            EXPECT_EQ(value(n), it == expected.end() ? 0 : it->second);
        }
    }
}

// Compares the four calls after GetMethodContext (trace positions 1 to 4) with one of three
// patterns. Transfer bodies use a, ClearMemory and element selection use b, and the reset and
// static-refresh behaviours use c.
TEST_F(MethodTest, StatusHandlingSetsComeFirst) {
    const std::vector<std::string> a = {"SetHandlingMask2(255, 0)", "SetHandling3(0)", "SetHandling3(0)",
                                        "SetHandlingMask3(255, 0)"};
    const std::vector<std::string> b = {"SetHandling1(0)", "SetHandling3(0)", "SetHandlingMask2(255, 0)",
                                        "SetHandlingMask3(255, 0)"};
    const std::vector<std::string> c = {"SetHandlingMask1(127, 1)", "SetHandling2(1)", "SetHandling1(0)",
                                        "SetHandlingMask2(255, 0)"};
    const std::pair<const char*, const std::vector<std::string>*> cases[] = {
        {"__DDC__init_upload", &a},    {"__DDC__pre_upload", &a},    {"__DDC__post_upload", &a},
        {"__DDC__init_download", &a},  {"__DDC__pre_download", &a},  {"__DDC__post_download", &a},
        {"WriteTrigger_ClearMemory", &b}, {"set_element_CS_9", &b}, {"GlobalBehavior_Reseting", &c},
        {"GlobalBehavior_Static_Refresh", &c},
    };
    for (const auto& [method, set] : cases) {
        SCOPED_TRACE(method);
        rt.clear_trace();
        run(method);
        auto got = calls();
        // At least five entries are needed for the slice from 1 to 5.
        ASSERT_GE(got.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 5), *set);
    }
    // These bodies make no handling call at all. rfind(prefix, 0) matches only at position 0.
    for (const char* method : {"invokeRefresh", "set__DDC__DTM_is_online", "GlobalBehavior_InvokeRefreshAfterReset",
                               "parProtectCode_post_edit", "post_read_device_type", "post_edit_parCalibrationSelect",
                               "post_edit_parPVUpperSensorLimit", "__DDC__init_unit_table"}) {
        SCOPED_TRACE(method);
        rt.clear_trace();
        run(method);
        for (const auto& call : calls()) EXPECT_EQ(call.rfind("SetHandling", 0), std::string::npos) << call;
    }
}

TEST_F(MethodTest, InitDownloadSendsTheUnlockCodeWithItsIndex) {
    auto& dev = device({}, {"varIdx", "parProtectCode_DEVICE"});
    run("__DDC__init_download");
    ASSERT_EQ(dev.sent.size(), 3u);
    // The second send is 144, made while varIdx is 147.
    EXPECT_EQ(dev.sent[1].values[0], 147);
    // The third send is 145, carrying varIdx 121 and unlock code 862.
    EXPECT_EQ(dev.sent[2].values, (std::vector<double>{121, 862}));
}

// The trace is not cleared, so refreshes() counts requests over all runs. After 26 runs exactly
// one refresh has been asked for, and each later call adds one while RESETING_LOCAL stays at 1. No
// command is ever sent.
TEST_F(MethodTest, StaticRefreshCountsDownThenRequestsOnEveryCall) {
    device();
    for (int i = 0; i < 26; ++i) run("GlobalBehavior_Static_Refresh");
    EXPECT_EQ(value("RESETING_LOCAL"), 1);
    auto refreshes = [&] {
        int n = 0;
        for (const auto& c : calls()) n += c == "AssignInteger(__DDC__INVOKEFUNCTIONID, -2)";
        return n;
    };
    EXPECT_EQ(refreshes(), 1);
    run("GlobalBehavior_Static_Refresh");
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(value("RESETING_LOCAL"), 1);
    EXPECT_TRUE(sender->commands().empty());
}

TEST_F(MethodTest, ResetingCountsDownToARefreshThenStops) {
    device();
    set("RESETING_LOCAL", 3);
    const struct {
        int counter;
        int refresh;
        std::vector<int> commands;
    } steps[] = {{2, 0, {0}}, {1, 0, {0, 0}}, {0, -2, {0, 0, 0}}, {0, -2, {0, 0, 0}}};
    for (const auto& s : steps) {
        run("GlobalBehavior_Reseting");
        EXPECT_EQ(value("RESETING_LOCAL"), s.counter);
        EXPECT_EQ(value("__DDC__INVOKEFUNCTIONID"), s.refresh);
        EXPECT_EQ(sender->commands(), s.commands);
    }
}

}  // namespace
}  // namespace ddc::test
