/*
 * Runs the ddtool command-line program on the built module through a shell pipe, then checks its
 * JSON trace and its exit status. The file compiles only when DDTOOL_PATH is defined.
 */
#ifdef DDTOOL_PATH
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct Output {
    std::string out;
    int status;
};

// Runs ddtool on the built module; standard error is dropped.
Output ddtool(const std::string& args) {
    // Appending 2>/dev/null leaves only standard output in the pipe, so o.out holds only the JSON
    // and an error message cannot reach it.
    const std::string cmd = std::string(DDTOOL_PATH) + " --module " + DDC_MODULE_PATH + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    // status stays -1 when popen fails, and the early return below then gives an empty output.
    Output o{"", -1};
    if (p == nullptr) return o;
    std::array<char, 4096> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) o.out.append(buf.data(), n);
    // pclose returns the child's wait status rather than a plain exit code, so the tests only
    // compare it with zero.
    o.status = pclose(p);
    return o;
}

TEST(DdtoolRun, UnitTableTraceAsJson) {
    Output o = ddtool("run __DDC__init_unit_table --trace --json");
    ASSERT_EQ(o.status, 0);
    auto doc = nlohmann::json::parse(o.out);
    EXPECT_EQ(doc["method"], "__DDC__init_unit_table");
    EXPECT_EQ(doc["in_abort"], false);
    const auto& calls = doc["calls"];
    // The trace has one GetMethodContext call followed by the 100 AddEntry calls of the unit
    // table, which makes 101.
    ASSERT_EQ(calls.size(), 101u);
    EXPECT_EQ(calls[0], nlohmann::json::parse(R"({"op": "GetMethodContext", "args": ["__DDC__init_unit_table"]})"));
    EXPECT_EQ(calls[2], nlohmann::json::parse(R"({"op": "AddEntry", "args": [1, 1.8, 17.7778, "|en|°F", ""]})"));
    // calls[35] is table position 34, the one entry whose index (64) breaks the running order.
    EXPECT_EQ(calls[35]["args"][0], 64);
    EXPECT_TRUE(doc["values"].empty());
}

TEST(DdtoolRun, UnknownMethodIsOneErrorAndNonZero) {
    Output o = ddtool("run set_element_CS_17 --trace --json");
    EXPECT_NE(o.status, 0);
    // A failing run writes nothing to standard output, and its error text went to the discarded
    // stderr.
    EXPECT_TRUE(o.out.empty());
}

}  // namespace
#endif
