// A download through the real binary when a command's values are not all known: what the plan
// counts is what the download takes, and a fault that keeps a value unknown ends in a failure.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/run_tool.h"

namespace ddc::test {
namespace {

using nlohmann::json;

TEST(DownloadTool, ADataSetWithoutTheDescriptorIsPlannedAsItRunsAndFailsWhenTheDescriptorCannotBeRead) {
    TempDir state;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", state.path()}};
    const std::string original = state.path() + "/original.json";
    ToolResult up = run_tool({"upload", "-o", original}, env);
    ASSERT_EQ(up.status, 0) << up.err;
    json doc = json::parse(std::ifstream(original));
    doc["values"]["tag"]["v"] = "NEWTAG";
    doc["values"].erase("descriptor");
    const std::string edited = state.path() + "/no-descriptor.json";
    std::ofstream(edited) << doc.dump(1);

    // The device answers: the descriptor is read first, and the plan counted that read.
    ToolResult plan = run_tool({"--json", "download", edited, "--plan"}, env);
    ASSERT_EQ(plan.status, 0) << plan.err;
    ToolResult done = run_tool({"--json", "download", edited}, env);
    const json report = json::parse(done.out);
    EXPECT_EQ(json::parse(plan.out)["transactions"], report["transactions"]);
    EXPECT_NE(std::find(report["written"].begin(), report["written"].end(), "tag"), report["written"].end()) << done.out;
    EXPECT_EQ(done.status, 1) << "the descriptor was not written: not in the data set";

    // The read of the descriptor gets no answer: nothing of command 18 goes out, and the tool fails.
    doc["values"]["tag"]["v"] = "OTHER";
    std::ofstream(edited) << doc.dump(1);
    ToolResult faulty = run_tool({"download", edited, "--device", "sim:faults=cmd=13:no-reply"}, env);
    EXPECT_EQ(faulty.status, 1) << faulty.err;
    EXPECT_NE(faulty.err.find("tag not written: descriptor is not known (not in the data set and could not be read "
                              "from the device)"),
              std::string::npos)
        << faulty.err;
    ToolResult tag = run_tool({"read", "tag"}, env);
    EXPECT_NE(tag.out.find("NEWTAG"), std::string::npos) << tag.out;
}

// The simulated probe's state file without what moves by itself (the tank's clock, the time saved).
json settled_state(const std::string& file) {
    json doc = json::parse(std::ifstream(file));
    doc.erase("saved_at");
    std::vector<json*> open{&doc};
    while (!open.empty()) {
        json* j = open.back();
        open.pop_back();
        if (!j->is_object()) continue;
        j->erase("time");
        for (auto& [k, v] : j->items()) open.push_back(&v);
    }
    return doc;
}

// A download the device refuses (custody mode) changes nothing: not the probe, and not the host
// that stays open (the shell), whose next write is refused as before, with no transfer mode left.
TEST(DownloadTool, ARefusedDownloadLeavesTheProbeAndTheShellAsBefore) {
    TempDir state;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", state.path()}};
    const std::string data_set = state.path() + "/edited.json";
    ASSERT_EQ(run_tool({"upload", "-o", data_set}, env).status, 0);
    json doc = json::parse(std::ifstream(data_set));
    doc["values"]["tag"]["v"] = "NEWTAG";
    std::ofstream(data_set) << doc.dump(1);
    ASSERT_EQ(run_tool({"sim", "set", "fault=custody"}, env).status, 0);
    const std::string state_file = state.path() + "/ddtool/sim-probe.json";
    const json before = settled_state(state_file);

    const ToolResult r = run_tool_with_input(
        {"shell"}, "download " + data_set + "\nwrite parHystereseWidth=0.5\nread UpDownloadMode\n", env);
    EXPECT_NE(r.err.find("ddtool: download stopped: Download aborted, device is in W&M Mode."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write parHystereseWidth"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("UpDownloadMode  No action"), std::string::npos) << r.out;
    EXPECT_EQ(settled_state(state_file), before);
    EXPECT_NE(run_tool({"read", "tag"}, env).out.find("TT640"), std::string::npos);
}

}  // namespace
}  // namespace ddc::test
