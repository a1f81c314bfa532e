/*
 * Checks the method table of the linked module: which methods it registers and in what order, and
 * what ComputeMethodAttrs and ComputeMethodValidity give for each name. compute_attrs first sets
 * all eleven class flags on a fresh method, then records the host calls the module makes. A method
 * whose flags are left as they were therefore shows every flag set, and the call log shows whether
 * the label is written before or after the flags. Names the module does not know, such as
 * set_element_CS_17, are checked as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "method_test_support.h"

namespace ddc::test {
namespace {

using host::Bool16;
using host::kFalse;
using host::kTrue;
using host::Ref;

// 13 single names, set_element_CS_1 to 16, CS_20, set_element_EP_1 to 16 and 4 post handlers make
// 50 names, listed in registration order. CS_17 to CS_19 are not in the list.
std::vector<std::string> expected_method_names() {
    std::vector<std::string> names = {
        "invokeRefresh", "GlobalBehavior_InvokeRefreshAfterReset", "GlobalBehavior_Reseting",
        "GlobalBehavior_Static_Refresh", "set__DDC__DTM_is_online", "__DDC__init_unit_table",
        "__DDC__init_download", "__DDC__pre_download", "__DDC__post_download", "__DDC__init_upload",
        "__DDC__pre_upload", "__DDC__post_upload", "WriteTrigger_ClearMemory"};
    for (int n = 1; n <= 16; ++n) names.push_back("set_element_CS_" + std::to_string(n));
    names.push_back("set_element_CS_20");
    for (int n = 1; n <= 16; ++n) names.push_back("set_element_EP_" + std::to_string(n));
    for (const char* n : {"parProtectCode_post_edit", "post_edit_parPVUpperSensorLimit",
                          "post_edit_parCalibrationSelect", "post_read_device_type"})
        names.push_back(n);
    return names;
}

TEST(MethodTable, RegistersFiftyMethodsInTableOrder) {
    auto host = linked_host();
    EXPECT_EQ(host->registered(host::ItemKind::Method), expected_method_names());
}

// Runs ComputeMethodAttrs on a method whose eleven flags were all set by the host beforehand.
struct AttrsRun {
    // The same method object after the module has computed its attributes.
    Ref<host::Method> method;
    // Only the host calls made during ComputeMethodAttrs, because the log is cleared and enabled
    // just around that call.
    std::vector<std::string> log;
};
// Starting with every flag true makes a method that never touches its flags end with all eleven
// set. That is the `all` result in the cases below.
AttrsRun compute_attrs(runtime::ReferenceHost& host, const std::string& name) {
    Ref<host::Method> m = host.factory()->NewMethod();
    Ref<host::MethodClassFlags> flags = m->Class();
    for (std::int32_t i = 0; i < host::MethodClassFlags::kCount; ++i) {
        std::int32_t k = i;
        flags->Set(k, kTrue);
    }
    // Clearing the log here drops the NewMethod, Class and Set calls made while preparing the
    // object.
    host.log().clear();
    host.log().enable(true);
    host.model().ComputeMethodAttrs(host.kernel(), host.component_model(), host::u16(name), m);
    host.log().enable(false);
    return {m, host.log().entries()};
}

// Lists the indices whose flag reads kTrue, in ascending order, so it can be compared directly
// with Case::flags.
std::vector<int> set_flags(host::Method& m) {
    std::vector<int> out;
    for (int i = 0; i < host::MethodClassFlags::kCount; ++i)
        if (m.Class()->Get(i) == kTrue) out.push_back(i);
    return out;
}

TEST(MethodTable, AttributesPerMethod) {
    // The result when the module leaves the preset flags untouched, including for names it does
    // not register.
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        std::string name;
        std::optional<std::string> label;
        std::vector<int> flags;
    } cases[] = {
        {"set_element_CS_3", "Set right index in device for element 3", {1}},
        {"set_element_CS_20", "Set right index in device for element 20", {1}},
        {"set_element_EP_16", "Set right index in device for element 16", {1}},
        {"__DDC__init_unit_table", "not important", {2}},
        {"WriteTrigger_ClearMemory", "Write trigger to device and reset local variable", {0}},
        {"__DDC__pre_upload", "Actions before Upload", {5}},
        {"__DDC__post_upload", "Actions after Upload", {5}},
        {"__DDC__init_download", "Actions on initiating Download", all},
        {"__DDC__pre_download", "Actions before Download", all},
        {"__DDC__post_download", "Actions after Download", all},
        {"__DDC__init_upload", "Actions on initiating Upload", all},
        {"invokeRefresh", std::nullopt, all},
        {"post_read_device_type", std::nullopt, all},
        {"GlobalBehavior_Reseting", std::nullopt, all},
        {"set_element_CS_17", std::nullopt, all},  // no such member
        {"set_element_CS_19", std::nullopt, all},
        {"set_element_EP_20", std::nullopt, all},
    };
    auto host = linked_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name is computed twice on the same host, so a second computation must not depend on
        // anything the first one left behind.
        for (int pass = 0; pass < 2; ++pass) {  // a rerun gives the same attributes
            AttrsRun r = compute_attrs(*host, c.name);
            EXPECT_EQ(r.method->HasLabel(), c.label.has_value());
            if (c.label) {
                EXPECT_EQ(host::u8(r.method->Label()), *c.label);
            }
            EXPECT_EQ(set_flags(*r.method), c.flags);
        }
    }
}

// The log of a builder that sets one flag: it fetches Class(), clears all eleven flags to 0, then
// sets the chosen one, logged as -1. For example, flag_calls(1) gives 13 entries ending in
// "MethodClassFlags.Set(1, -1)".
std::vector<std::string> flag_calls(int flag) {
    std::vector<std::string> out = {"Method.Class()"};
    for (int i = 0; i <= 10; ++i) out.push_back("MethodClassFlags.Set(" + std::to_string(i) + ", 0)");
    out.push_back("MethodClassFlags.Set(" + std::to_string(flag) + ", -1)");
    return out;
}

// set_element_EP_7 writes its label before the flags, __DDC__post_upload writes it after them, and
// __DDC__init_download writes only a label and never touches the flags.
TEST(MethodTable, LabelBeforeOrAfterFlagsAsEachBuilderDoes) {
    auto host = linked_host();
    {
        auto expected = flag_calls(1);
        expected.insert(expected.begin(), "Method.Label(\"Set right index in device for element 7\")");
        EXPECT_EQ(compute_attrs(*host, "set_element_EP_7").log, expected);
    }
    {
        auto expected = flag_calls(5);
        expected.push_back("Method.Label(\"Actions after Upload\")");
        EXPECT_EQ(compute_attrs(*host, "__DDC__post_upload").log, expected);
    }
    EXPECT_EQ(compute_attrs(*host, "__DDC__init_download").log,
              std::vector<std::string>{"Method.Label(\"Actions on initiating Download\")"});
}

// The result equals the valid flag set on the object beforehand, true or false, for known and
// unknown names alike.
TEST(MethodTable, ValidityIsTheFlagTheObjectHeld) {
    auto host = linked_host();
    for (const char* name : {"invokeRefresh", "set_element_CS_3", "__DDC__init_unit_table", "no_such_method"}) {
        for (Bool16 held : {kTrue, kFalse}) {
            SCOPED_TRACE(std::string(name) + (held ? " valid" : " invalid"));
            Ref<host::Method> m = host->factory()->NewMethod();
            m->SetValid(held);
            EXPECT_EQ(host->model().ComputeMethodValidity(host->kernel(), host->component_model(), host::u16(name), m),
                      held);
        }
    }
}

}  // namespace
}  // namespace ddc::test
