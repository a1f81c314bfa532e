/*
 * Runs method bodies on the MethodTest fixture and checks what they do when the device aborts a
 * command. device() takes the command numbers that abort, and rt.set_abort_methods sets the names
 * the context returns from AbortMethods. After an abort, a body that is not itself in abort runs
 * those methods in order, then asks for each one through GetMethod, and skips its remaining
 * statements. Further tests cover the host-side call order, an unregistered abort method, names
 * that match no body, and a context that offers no unit table view.
 */
#include <gtest/gtest.h>

#include "method_test_support.h"

namespace ddc::test {
namespace {

using host::kFalse;
using host::kTrue;

// WriteTrigger_ClearMemory: one command, then statements that must not run after an abort.
const std::vector<std::string> kClearMemoryHead = {
    "GetMethodContext(WriteTrigger_ClearMemory)", "SetHandling1(0)", "SetHandling3(0)",
    "SetHandlingMask2(255, 0)", "SetHandlingMask3(255, 0)", "AssignVariable(ClearMemory_DEVICE, ClearMemory)",
    "AssignLong(varIdx, 71)", "CommitValues()", "SendCommand(145)", "Aborted()"};
// These statements come after the Aborted() check, so they are expected only when the body goes
// on; no aborted case lists them.
const std::vector<std::string> kClearMemoryTail = {"AssignLong(ClearMemory, 0)",
                                                   "AssignInteger(__DDC__INVOKEFUNCTIONID, -2)", "CommitValues()"};

// Takes the first list by value and appends to the copy, so the shared head and tail constants are
// never modified.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MethodTest, AbortProcessingCases) {
    const std::vector<std::string> two = {"set__DDC__DTM_is_online", "GlobalBehavior_InvokeRefreshAfterReset"};
    struct Case {
        const char* what;
        host::Bool16 in_abort;
        std::set<int> abort_on;
        std::vector<std::string> abort_methods;
        // The last case passes InAbort 1 and expects the same calls as kFalse with an empty list:
        // abort processing runs and the tail is skipped.
        std::vector<std::string> calls;
    } cases[] = {
        {"not aborted", kFalse, {}, two, joined(kClearMemoryHead, kClearMemoryTail)},
        {"aborted: abort methods in order, then GetMethod for each, nothing after the command",
         kFalse, {145}, two,
         joined(kClearMemoryHead, {"AbortMethods()", "ExecuteMethodBody(set__DDC__DTM_is_online)",
                                 "ExecuteMethodBody(GlobalBehavior_InvokeRefreshAfterReset)", "AbortMethods()",
                                 "GetMethod(set__DDC__DTM_is_online)",
                                 "GetMethod(GlobalBehavior_InvokeRefreshAfterReset)"})},
        {"aborted with an empty list still ends the body", kFalse, {145}, {},
         joined(kClearMemoryHead, {"AbortMethods()", "AbortMethods()"})},
        {"running as an abort method: goes on", kTrue, {145}, two, joined(kClearMemoryHead, kClearMemoryTail)},
        {"InAbort other than all ones is tested bitwise", 1, {145}, {},
         joined(kClearMemoryHead, {"AbortMethods()", "AbortMethods()"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty trace with both flags back at 0, so an earlier case's
        // abort methods cannot leave them set to 1.
        rt.clear_trace();
        set("__DDC__DTM_is_online", 0);
        set("RESETING_LOCAL", 0);
        device(c.abort_on);
        rt.set_abort_methods(c.abort_methods);
        run("WriteTrigger_ClearMemory", c.in_abort);
        EXPECT_EQ(calls(), c.calls);
        // The flags reach 1 only when the abort methods actually ran: not already in abort,
        // command 145 aborting, and a non-empty list. With the two-name list, the flags are
        // expected to become 1.
        const bool ran_abort_methods = c.in_abort == kFalse && !c.abort_on.empty() && !c.abort_methods.empty();
        EXPECT_EQ(value("__DDC__DTM_is_online"), ran_abort_methods ? 1 : 0);
        EXPECT_EQ(value("RESETING_LOCAL"), ran_abort_methods ? 1 : 0);
    }
}

// An abort method that itself aborts carries on (InAbort is true) and starts no second level.
TEST_F(MethodTest, AbortMethodsRunWithInAbortTrueAndNestOneLevel) {
    device({145});
    rt.set_abort_methods({"set_element_CS_1", "post_edit_parCalibrationSelect"});
    run("set_element_EP_2");
    auto trace = rt.trace();
    // There are 16 top-level trace entries. Indexes 11 and 12 are the two abort-method bodies, and
    // index 13 is the outer body's second AbortMethods call.
    ASSERT_EQ(trace.size(), 16u);
    const runtime::TraceCall& first = trace[11];
    EXPECT_EQ(first.op, "ExecuteMethodBody");
    EXPECT_EQ(first.in_abort, true);
    // The nested body also sends 145 and sees Aborted(), yet its recorded calls hold no
    // AbortMethods, so no second level of abort methods starts.
    EXPECT_EQ(flatten(first.calls),
              (std::vector<std::string>{"GetMethodContext(set_element_CS_1)", "SetHandling1(0)", "SetHandling3(0)",
                                        "SetHandlingMask2(255, 0)", "SetHandlingMask3(255, 0)",
                                        "AssignLong(parCalibrationSelect_DEVICE, 0)", "AssignLong(varIdx, 112)",
                                        "CommitValues()", "SendCommand(145)", "Aborted()"}));
    EXPECT_EQ(flatten(trace[12].calls),
              (std::vector<std::string>{"GetMethodContext(post_edit_parCalibrationSelect)",
                                        "AssignVariable(parCalibrationSelect_DEVICE, parCalibrationSelect)",
                                        "CommitValues()"}));
    EXPECT_EQ(trace[13].op, "AbortMethods");
    // One 145 comes from the outer body and one from set_element_CS_1;
    // post_edit_parCalibrationSelect sends nothing.
    EXPECT_EQ(sender->commands(), (std::vector<int>{145, 145}));
}

// The host sees each abort method resolved through the registry before it runs, and asked for
// through the Kernel afterwards.
TEST_F(MethodTest, AbortMethodsAreResolvedThenAskedForAfterwards) {
    device({145});
    rt.set_abort_methods({"set__DDC__DTM_is_online"});
    host->log().enable(true);
    run("set_element_CS_4");
    std::vector<std::string> frame;
    // rfind(prefix, 0) == 0 is a starts-with test, keeping only the component model, registry,
    // kernel and AbortMethods lines.
    for (const auto& e : host->log().entries())
        if (e.rfind("ComponentModel.", 0) == 0 || e.rfind("ItemRegistry.", 0) == 0 || e.rfind("Kernel.", 0) == 0 ||
            e.rfind("MethodContext.AbortMethods", 0) == 0)
            frame.push_back(e);
    EXPECT_EQ(frame, (std::vector<std::string>{
                         "ComponentModel.GetMethodContext(obj, \"set_element_CS_4\")",
                         "MethodContext.AbortMethods()",
                         "ItemRegistry.Lookup(ref(\"set__DDC__DTM_is_online\",4))",
                         "ComponentModel.GetMethodContext(obj, \"set__DDC__DTM_is_online\")",
                         "MethodContext.AbortMethods()",
                         "Kernel.GetMethod(ref(\"set__DDC__DTM_is_online\",4))",
                     }));
}

TEST_F(MethodTest, UnregisteredAbortMethodFailsTheBody) {
    device({145});
    rt.set_abort_methods({"no_such_method"});
    host::Bool16 in_abort = kFalse;
    EXPECT_THROW(rt.run("WriteTrigger_ClearMemory", in_abort), host::HostError);
    // Both values stay 0, so the lookup failure stopped the body before the tail assigned
    // __DDC__INVOKEFUNCTIONID -2.
    EXPECT_EQ(value("ClearMemory_DEVICE"), 0);
    EXPECT_EQ(value("__DDC__INVOKEFUNCTIONID"), 0);
}

TEST_F(MethodTest, NameNotInTheTableCallsNothing) {
    // Numbers 17 to 19 lie past the sixteen elements, the upper-case name shows matching is
    // case-sensitive, and the empty name is covered too. Each must leave both the host log and the
    // trace empty.
    for (const char* name : {"set_element_CS_17", "set_element_CS_18", "set_element_CS_19", "SET_ELEMENT_CS_1", ""}) {
        SCOPED_TRACE(name);
        host::Ref<host::Unknown> obj(host->factory()->NewMethod().get());
        host->log().clear();
        // Logging is enabled only around the direct ExecuteMethodBody call, so setup calls made on
        // the fresh Method object stay out of the log.
        host->log().enable(true);
        host::Bool16 in_abort = kFalse;
        host->model().ExecuteMethodBody(host->kernel(), host->component_model(), host::u16(name), obj, in_abort);
        host->log().enable(false);
        EXPECT_TRUE(host->log().entries().empty());
        EXPECT_TRUE(rt.trace().empty());
    }
}

// A context that offers no unit table view: the body fails before it makes any call on it.
class ContextWithoutUnitTable final : public host::MethodContext {
public:
    host::Bool16 Aborted() override { return fail(); }
    // The comma expression records the failure and then returns a null list.
    host::Ref<host::ItemRefList> AbortMethods() override { return fail(), nullptr; }
    void SetHandlingMask1(std::int32_t, std::int32_t) override { fail(); }
    void SetHandlingMask2(std::int32_t, std::int32_t) override { fail(); }
    void SetHandling1(std::int32_t) override { fail(); }
    void SetHandling2(std::int32_t) override { fail(); }
    void SetHandlingMask3(std::int32_t, std::int32_t) override { fail(); }
    void SetHandling3(std::int32_t) override { fail(); }
    host::Bool16 AssignInteger(const host::Str&, std::int16_t) override { return fail(); }
    std::int16_t IntegerValue(const host::Str&) override { return fail(); }
    host::Bool16 AssignLong(const host::Str&, std::int32_t) override { return fail(); }
    std::int32_t CommitValues() override { return fail(); }
    std::int32_t SendCommand(std::int16_t) override { return fail(); }
    host::Bool16 AssignVariable(const host::Str&, const host::Str&) override { return fail(); }
    host::Ref<host::UnitTable> AsUnitTable() override { return nullptr; }

private:
    // Returns int16 0, which converts to each return type the overrides need, so every failing
    // method still compiles and returns.
    static std::int16_t fail() {
        ADD_FAILURE() << "body used a context without a unit table view";
        return 0;
    }
};

TEST(MethodFrame, ContextWithoutUnitTableViewFailsEveryBody) {
    auto host = linked_host();
    // The factory ignores both arguments and hands every body a fresh context without a unit table
    // view.
    host->set_method_context_factory(
        [](host::Unknown*, const host::Str&) { return host::Ref<host::MethodContext>(new ContextWithoutUnitTable); });
    // Covers several kinds of body; each must throw HostError rather than call into the context.
    for (const char* name : {"invokeRefresh", "__DDC__init_unit_table", "set_element_CS_1", "post_read_device_type"}) {
        SCOPED_TRACE(name);
        host::Bool16 in_abort = kFalse;
        EXPECT_THROW(host->execute_method(name, in_abort), host::HostError);
    }
}

}  // namespace
}  // namespace ddc::test
