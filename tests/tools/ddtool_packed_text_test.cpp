// Packed-ASCII texts written to the simulated probe and read back through the tool: every
// character of the set must come back as it was typed, or the write must be refused.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "tools/run_tool.h"

namespace {

using ddc::test::run_tool;
using ddc::test::TempDir;
using ddc::test::ToolResult;

struct PackedTextCase {
    std::string name;
    std::string text;  // as typed; the device keeps it upper case
    std::string kept;
};

// The 32 characters from `first` on.
std::string run_of_32(char first) {
    std::string s;
    for (int i = 0; i < 32; ++i) s += static_cast<char>(first + i);
    return s;
}

TEST(DdtoolPackedText, WhatIsWrittenIsReadBack) {
    TempDir home;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}};
    const PackedTextCase cases[] = {
        {"tag", "TT_101", "TT_101"},
        {"tag", "tt_a-z", "TT_A-Z"},
        {"descriptor", "[TANK]^\\_@ 3/4", "[TANK]^\\_@ 3/4"},
        // the whole set in two messages of 32 (the first starts with a blank and is kept so)
        {"message", run_of_32('@'), run_of_32('@')},
        {"message", run_of_32(' '), run_of_32(' ')},
    };
    for (const PackedTextCase& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.text);
        const ToolResult w = run_tool({"write", "parProtectCode=862", c.name + "=" + c.text}, env);
        ASSERT_EQ(w.status, 0) << w.err;
        const ToolResult r = run_tool({"read", c.name, "--json"}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        ASSERT_EQ(doc.size(), 1u) << r.out;
        EXPECT_EQ(doc[0]["value"]["v"], c.kept) << r.out;
    }
}

// Characters just outside the set are refused, and the device keeps the text it had.
TEST(DdtoolPackedText, CharactersOutsideTheSetAreRefusedAndNothingChanges) {
    TempDir home;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}};
    ASSERT_EQ(run_tool({"write", "parProtectCode=862", "tag=KEEP_ME"}, env).status, 0);
    for (const char* typed : {"tag=A`B", "tag=A{B", "tag=A~B", "tag=A\x7F"}) {
        SCOPED_TRACE(typed);
        const ToolResult w = run_tool({"write", "parProtectCode=862", typed}, env);
        EXPECT_EQ(w.status, 1);
        EXPECT_NE(w.err.find("has no packed-ASCII code"), std::string::npos) << w.err;
    }
    const ToolResult r = run_tool({"read", "tag"}, env);
    EXPECT_NE(r.out.find("KEEP_ME"), std::string::npos) << r.out;
}

}  // namespace
