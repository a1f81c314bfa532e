// A host that tells the truth about the device, through the real binary: on the persistent
// simulated probe (one state folder shared by the invocations of a test) and over HART-IP against
// `sim serve` on loopback. Every case runs on both links.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tools/run_tool.h"

namespace ddc::test {
namespace {

// One probe reached either way: `tool` runs ddtool against it.
class Probe {
public:
    explicit Probe(bool over_hartip) {
        if (!over_hartip) return;
        server_ = std::make_unique<BackgroundTool>(
            std::vector<std::string>{"sim", "serve", "--listen", "127.0.0.1:0", "--state", home_.path() + "/probe.json"});
        std::smatch m;
        const std::string announced = server_->read_line();
        if (std::regex_search(announced, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)"))) url_ = m.str();
    }
    ~Probe() {
        if (server_) server_->stop(SIGTERM);
    }
    bool ready() const { return !server_ || !url_.empty(); }
    const std::string& url() const { return url_; }
    std::map<std::string, std::string> env() const { return {{"XDG_STATE_HOME", home_.path()}}; }
    ToolResult tool(std::vector<std::string> args) const { return tool_with_input(std::move(args), std::nullopt); }
    ToolResult tool_with_input(std::vector<std::string> args, const std::optional<std::string>& input) const {
        if (!url_.empty()) args.insert(args.begin(), {"--device", url_});
        return run_tool_with_input(args, input, env());
    }
    const std::string& home() const { return home_.path(); }

private:
    TempDir home_;
    std::unique_ptr<BackgroundTool> server_;
    std::string url_;
};

// The value printed after `name` in `read` output ("name  value"), trimmed; "" when absent.
std::string value_of(const std::string& out, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("(^|\n)" + name + " +([^\n]*)"))) return "";
    return m[2].str();
}

class Truth : public ::testing::TestWithParam<bool> {
protected:
    Probe probe{GetParam()};
    void SetUp() override { ASSERT_TRUE(probe.ready()) << "sim serve did not announce its address"; }
};

INSTANTIATE_TEST_SUITE_P(Links, Truth, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "HartIp" : "SimProbe"; });

TEST_P(Truth, WritingOneValueOfACommandKeepsTheOthersItCarries) {
    const ToolResult before = probe.tool({"read", "tag", "descriptor", "date"});
    ASSERT_EQ(before.status, 0) << before.err;
    const std::string descriptor = value_of(before.out, "descriptor"), date = value_of(before.out, "date");
    ASSERT_NE(date, "");

    // Each case: what is written, then what the device holds afterwards.
    struct Case {
        std::vector<std::string> write;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {{"parProtectCode=862", "tag=TANK07"}, {{"tag", "TANK07"}, {"descriptor", descriptor}, {"date", date}}},
        {{"parProtectCode=862", "descriptor=NORTH SIDE"}, {{"tag", "TANK07"}, {"descriptor", "NORTH SIDE"}, {"date", date}}},
        {{"parProtectCode=862", "tag=TANK08", "descriptor=SOUTH"}, {{"tag", "TANK08"}, {"descriptor", "SOUTH"}, {"date", date}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.back());
        std::vector<std::string> args{"write"};
        args.insert(args.end(), c.write.begin(), c.write.end());
        const ToolResult w = probe.tool(args);
        ASSERT_EQ(w.status, 0) << w.err;
        const ToolResult after = probe.tool({"read", "tag", "descriptor", "date"});
        ASSERT_EQ(after.status, 0) << after.err;
        for (const auto& [name, value] : c.expected) EXPECT_EQ(value_of(after.out, name), value) << after.out;
    }
}

TEST_P(Truth, RulesAreJudgedOnWhatTheDeviceHoldsWhateverTheOrderOfEarlierCommands) {
    // The device is set to "not even" in one invocation; the next judges the position on it.
    ASSERT_EQ(probe.tool({"write", "parProtectCode=958", "parKindOfInterval=not even"}).status, 0);
    const ToolResult w = probe.tool({"write", "parProtectCode=958", "parPosition2=0.1"});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(value_of(probe.tool({"read", "parPosition2"}).out, "parPosition2").rfind("0.1", 0), 0u);

    // In one shell: reading the kind of interval first does not make the upload fail.
    const std::string data_set = probe.home() + "/shell.json";
    const ToolResult shell = probe.tool_with_input({"shell"}, "read parKindOfInterval\nupload -o " + data_set + "\n");
    EXPECT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(shell.err.find("not read"), std::string::npos) << shell.err;
}

TEST_P(Truth, ADownloadWithBadValuesSendsNothingUnlessAskedForThePartOfItThatIsGood) {
    const std::string original = probe.home() + "/original.json";
    ASSERT_EQ(probe.tool({"upload", "-o", original}).status, 0);
    const std::string before = value_of(probe.tool({"read", "parAverageNumber"}).out, "parAverageNumber");
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(original));
    const double other_average = doc["values"]["parAverageNumber"]["v"].get<double>() == 3 ? 4 : 3;
    doc["values"]["parAverageNumber"]["v"] = other_average;  // a good value among the bad ones
    doc["values"]["tag"]["v"] = "TANK0123456789";
    doc["values"]["parElementType"]["v"] = 9999;
    const std::string edited = probe.home() + "/edited.json";
    std::ofstream(edited) << doc.dump(1);

    const ToolResult whole = probe.tool({"download", edited});
    EXPECT_EQ(whole.status, 1);
    for (const char* bad : {"tag", "parElementType"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(whole.err.find(std::string("download: ") + bad + " not written"), std::string::npos) << whole.err;
    }
    EXPECT_NE(whole.err.find("2 values of the data set cannot be written; nothing was sent"), std::string::npos) << whole.err;
    EXPECT_EQ(value_of(probe.tool({"read", "parAverageNumber"}).out, "parAverageNumber"), before);

    const ToolResult part = probe.tool({"download", "--partial", edited});
    EXPECT_EQ(part.status, 1) << "not every value was written";
    EXPECT_NE(part.err.find("parElementType not written"), std::string::npos) << part.err;
    const std::string after = value_of(probe.tool({"read", "parAverageNumber"}).out, "parAverageNumber");
    EXPECT_EQ(std::stod(after), other_average) << after;
}

TEST_P(Truth, AValueOfTheSelectedElementNamesTheElementItReallyBelongsTo) {
    // The device is left with element #4 selected (the per-element write selects it first).
    const ToolResult setup = probe.tool({"write", "parProtectCode=862", "parCalibrationSelect=element #4", "parZeroAdjust_4=0.25"});
    ASSERT_EQ(setup.status, 0) << setup.err;

    const ToolResult other = probe.tool({"write", "parProtectCode=862", "parCalibrationSelect=element #3", "parZeroAdjust=0.5"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("cannot write parZeroAdjust: it goes to the element the device has selected, element #4, "
                             "not to element #3 (parCalibrationSelect); write parZeroAdjust_3 for element #3, or select "
                             "element #3 in the device first"),
              std::string::npos)
        << other.err;
    EXPECT_EQ(other.out.find("parZeroAdjust "), std::string::npos) << "nothing reported as written: " << other.out;

    const ToolResult read = probe.tool({"read", "parCalibrationSelect", "parZeroAdjust"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(value_of(read.out, "parCalibrationSelect"), "element #1") << "the host's own choice: " << read.out;
    EXPECT_NE(value_of(read.out, "parZeroAdjust").find("(element #4)"), std::string::npos) << read.out;
    EXPECT_EQ(value_of(read.out, "parZeroAdjust").rfind("0.2", 0), 0u) << read.out;

    const ToolResult same = probe.tool({"write", "parProtectCode=862", "parCalibrationSelect=element #4", "parZeroAdjust=0.75"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(value_of(same.out, "parZeroAdjust").find("(element #4)"), std::string::npos) << same.out;
    const ToolResult back = probe.tool({"read", "parZeroAdjust"});
    EXPECT_EQ(value_of(back.out, "parZeroAdjust").rfind("0.8", 0), 0u) << back.out;
    EXPECT_NE(back.out.find("(element #4)"), std::string::npos) << back.out;
}

TEST_P(Truth, TheAccessLevelFollowsTheDeviceAcrossInvocations) {
    const ToolResult locked = probe.tool({"write", "parAverageNumber=5"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("now: locked"), std::string::npos) << locked.err;

    const ToolResult unlock = probe.tool_with_input({"unlock"}, "862\n");
    ASSERT_EQ(unlock.status, 0) << unlock.err;
    const ToolResult open = probe.tool({"write", "parAverageNumber=5"});
    EXPECT_EQ(open.status, 0) << open.err;

    // A wrong code fails as unlock does, and the device is locked again for the next invocation.
    const ToolResult wrong = probe.tool({"write", "parProtectCode=123"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("access level now: locked"), std::string::npos) << wrong.out;
    EXPECT_NE(wrong.err.find("opens no access level"), std::string::npos) << wrong.err;
    EXPECT_EQ((wrong.out + wrong.err).find("123"), std::string::npos) << "the code is never shown";
    EXPECT_EQ(probe.tool({"write", "parAverageNumber=6"}).status, 1);
}

// Offline, the values given with --set hold together: the attributes follow all of them, in any order.
TEST(TruthOffline, SetsGiveTheSameResultInAnyOrder) {
    const std::vector<std::vector<std::string>> sets = {
        {"--set", "parTemperatureUnit=35", "--set", "parProtectCode=958"},
        {"--set", "parProtectCode=958", "--set", "parTemperatureUnit=35"},
    };
    for (const std::vector<std::string>& command : {std::vector<std::string>{"show", "parTemperatureUnit"},
                                                    std::vector<std::string>{"menu", "Basic_Setup_MENU", "--offline"}}) {
        SCOPED_TRACE(command.front());
        std::vector<std::string> outs;
        for (const auto& set : sets) {
            std::vector<std::string> args = command;
            args.insert(args.end(), set.begin(), set.end());
            const ToolResult r = run_tool(args);
            EXPECT_EQ(r.status, 0) << r.err;
            outs.push_back(r.out);
        }
        EXPECT_EQ(outs[0], outs[1]);
    }
}

// --set is the what-if tool: any code the type can hold, with a note when it is not listed; write stays strict.
TEST(TruthOffline, SetTakesUnlistedCodesWithANoteWhileWriteRefusesThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"parCalibrationSelect", "16"}, {"device_type", "185"}, {"parTemperatureUnit", "34"}};
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        const ToolResult set = run_tool({"show", name, "--set", name + "=" + code});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_NE(set.err.find("note: --set " + name + "=" + code + ": not one of its listed values"), std::string::npos)
            << set.err;
        EXPECT_NE(run_tool({"write", name + "=" + code}).status, 0);
    }
    const ToolResult listed = run_tool({"show", "parTemperatureUnit", "--set", "parTemperatureUnit=32"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err.find("note"), std::string::npos) << listed.err;
    const ToolResult too_big = run_tool({"show", "parTemperatureUnit", "--set", "parTemperatureUnit=300"});
    EXPECT_EQ(too_big.status, 2) << "a code the type cannot hold: " << too_big.err;
}

}  // namespace
}  // namespace ddc::test
