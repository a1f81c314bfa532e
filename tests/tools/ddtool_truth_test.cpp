// A host that tells the truth about the device, through the real binary: on the persistent
// simulated probe (one state folder shared by the invocations of a test) and over HART-IP against
// `sim serve` on loopback. Every case runs on both links.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // On the simulated link no server is started, and ddtool reaches the probe through the state
    // kept under home_. On the HART-IP link, `sim serve` is started with its state file in the
    // same folder.
    explicit Probe(bool over_hartip) {
        if (!over_hartip) return;
        server_ = std::make_unique<BackgroundTool>(
            std::vector<std::string>{"sim", "serve", "--listen", "127.0.0.1:0", "--state", home_.path() + "/probe.json"});
        std::smatch m;
        // The address is taken from the server's first output line. If that line does not match,
        // url_ stays empty and ready() reports false.
        const std::string announced = server_->read_line();
        if (std::regex_search(announced, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)"))) url_ = m.str();
    }
    ~Probe() {
        // Members are destroyed after this body, in reverse order, so the server is stopped while
        // home_ and its state file still exist.
        if (server_) server_->stop(SIGTERM);
    }
    bool ready() const { return !server_ || !url_.empty(); }
    const std::string& url() const { return url_; }
    // Each Probe has its own state folder. Invocations within one test share device state, while
    // separate tests start from a fresh device.
    std::map<std::string, std::string> env() const { return {{"XDG_STATE_HOME", home_.path()}}; }
    ToolResult tool(std::vector<std::string> args) const { return tool_with_input(std::move(args), std::nullopt); }
    ToolResult tool_with_input(std::vector<std::string> args, const std::optional<std::string>& input) const {
        // args is taken by value, so adding --device here never changes the caller's vector. On
        // the simulated link nothing is added.
        if (!url_.empty()) args.insert(args.begin(), {"--device", url_});
        return run_tool_with_input(args, input, env());
    }
    const std::string& home() const { return home_.path(); }
    // The device string that names this probe, with `options` after '?' when given.
    std::string device(const std::string& options = "") const {
        const std::string base = url_.empty() ? "sim" : url_;
        return options.empty() ? base : base + "?" + options;
    }
    // ddtool with exactly these arguments (no device string added).
    ToolResult raw(const std::vector<std::string>& args) const { return run_tool_with_input(args, std::nullopt, env()); }

private:
    // home_ is declared before server_, so the folder exists before the server that writes into it
    // is created.
    TempDir home_;
    std::unique_ptr<BackgroundTool> server_;
    std::string url_;
};

// The value printed after `name` in `read` output ("name  value"), trimmed; "" when absent.
std::string value_of(const std::string& out, const std::string& name) {
    std::smatch m;
    // The name must begin a line and be followed by at least one space, so "parTemperatureUnit"
    // does not match a line for "parTemperatureUnits". For "parDistanceUnit     m", group 2 is
    // "m". Only the first match is used, and trailing spaces are kept.
    if (!std::regex_search(out, m, std::regex("(^|\n)" + name + " +([^\n]*)"))) return "";
    return m[2].str();
}

// The parameter picks the link: false is the simulated probe, true is HART-IP. gtest builds a new
// fixture for each test, so each test gets a new Probe.
class Truth : public ::testing::TestWithParam<bool> {
protected:
    Probe probe{GetParam()};
    // Asserting in SetUp stops the test before it runs against a server whose address is unknown.
    void SetUp() override { ASSERT_TRUE(probe.ready()) << "sim serve did not announce its address"; }
};

// Names each instance "SimProbe" or "HartIp" so the failing link is visible in the test name.
INSTANTIATE_TEST_SUITE_P(Links, Truth, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "HartIp" : "SimProbe"; });

TEST_P(Truth, WritingOneValueOfACommandKeepsTheOthersItCarries) {
    // descriptor and date are captured first, because each write must leave the values it does not
    // name unchanged.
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
        // The last written assignment labels the case, for example "descriptor=SOUTH".
        SCOPED_TRACE(c.write.back());
        std::vector<std::string> args{"write"};
        args.insert(args.end(), c.write.begin(), c.write.end());
        const ToolResult w = probe.tool(args);
        ASSERT_EQ(w.status, 0) << w.err;
        const ToolResult after = probe.tool({"read", "tag", "descriptor", "date"});
        ASSERT_EQ(after.status, 0) << after.err;
        // Every value in `expected` is checked after each write, including those the write did not
        // name.
        for (const auto& [name, value] : c.expected) EXPECT_EQ(value_of(after.out, name), value) << after.out;
    }
}

TEST_P(Truth, RulesAreJudgedOnWhatTheDeviceHoldsWhateverTheOrderOfEarlierCommands) {
    // The device is set to "not even" in one invocation; the next judges the position on it.
    ASSERT_EQ(probe.tool({"write", "parProtectCode=958", "parKindOfInterval=not even"}).status, 0);
    const ToolResult w = probe.tool({"write", "parProtectCode=958", "parPosition2=0.1"});
    EXPECT_EQ(w.status, 0) << w.err;
    // Only the prefix "0.1" is checked, so the device's digits and unit formatting do not matter.
    EXPECT_EQ(value_of(probe.tool({"read", "parPosition2"}).out, "parPosition2").rfind("0.1", 0), 0u);

    // In one shell: reading the kind of interval first does not make the upload fail.
    const std::string data_set = probe.home() + "/shell.json";
    // Both commands run in one shell process fed from standard input; reading the kind of interval
    // first must not leave the upload with unread values.
    const ToolResult shell = probe.tool_with_input({"shell"}, "read parKindOfInterval\nupload -o " + data_set + "\n");
    EXPECT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(shell.err.find("not read"), std::string::npos) << shell.err;
}

TEST_P(Truth, ADownloadWithBadValuesSendsNothingUnlessAskedForThePartOfItThatIsGood) {
    const std::string original = probe.home() + "/original.json";
    ASSERT_EQ(probe.tool({"upload", "-o", original}).status, 0);
    const std::string before = value_of(probe.tool({"read", "parAverageNumber"}).out, "parAverageNumber");
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(original));
    // The new average always differs from the uploaded one: 3 becomes 4, and anything else becomes
    // 3.
    const double other_average = doc["values"]["parAverageNumber"]["v"].get<double>() == 3 ? 4 : 3;
    doc["values"]["parAverageNumber"]["v"] = other_average;  // a good value among the bad ones
    // Two values that cannot be written sit beside the one good value: a tag longer than the
    // device takes, and an element type of 9999.
    doc["values"]["tag"]["v"] = "TANK0123456789";
    doc["values"]["parElementType"]["v"] = 9999;
    const std::string edited = probe.home() + "/edited.json";
    // dump(1) indents by one space; only the JSON content matters to the download.
    std::ofstream(edited) << doc.dump(1);

    const ToolResult whole = probe.tool({"download", edited});
    EXPECT_EQ(whole.status, 1);
    for (const char* bad : {"tag", "parElementType"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(whole.err.find(std::string("download: ") + bad + " not written"), std::string::npos) << whole.err;
    }
    // Without --partial, the two bad values are reported and nothing is sent, so the good average
    // must still hold its old value.
    EXPECT_NE(whole.err.find("2 values of the data set cannot be written; nothing was sent"), std::string::npos) << whole.err;
    EXPECT_EQ(value_of(probe.tool({"read", "parAverageNumber"}).out, "parAverageNumber"), before);

    // --partial sends the good values but still exits 1, because some values were not written.
    const ToolResult part = probe.tool({"download", "--partial", edited});
    EXPECT_EQ(part.status, 1) << "not every value was written";
    EXPECT_NE(part.err.find("parElementType not written"), std::string::npos) << part.err;
    const std::string after = value_of(probe.tool({"read", "parAverageNumber"}).out, "parAverageNumber");
    // Compared as a number, since the printed form may carry extra digits.
    EXPECT_EQ(std::stod(after), other_average) << after;
}

TEST_P(Truth, AValueOfTheSelectedElementNamesTheElementItReallyBelongsTo) {
    // The device is left with element #4 selected (the per-element write selects it first).
    const ToolResult setup = probe.tool({"write", "parProtectCode=862", "parCalibrationSelect=element #4", "parZeroAdjust_4=0.25"});
    ASSERT_EQ(setup.status, 0) << setup.err;

    // parCalibrationSelect names element #3 but the device holds #4, so the write is refused
    // instead of changing #4's value.
    const ToolResult other = probe.tool({"write", "parProtectCode=862", "parCalibrationSelect=element #3", "parZeroAdjust=0.5"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("cannot write parZeroAdjust: it goes to the element the device has selected, element #4, "
                             "not to element #3 (parCalibrationSelect); write parZeroAdjust_3 for element #3, or select "
                             "element #3 in the device first"),
              std::string::npos)
        << other.err;
    // A refused write must not appear in standard output as if it had been written.
    EXPECT_EQ(other.out.find("parZeroAdjust "), std::string::npos) << "nothing reported as written: " << other.out;

    const ToolResult read = probe.tool({"read", "parCalibrationSelect", "parZeroAdjust"});
    ASSERT_EQ(read.status, 0) << read.err;
    // parCalibrationSelect reads back the host's own value (element #1), while parZeroAdjust is
    // labelled with the element the device has selected.
    EXPECT_EQ(value_of(read.out, "parCalibrationSelect"), "element #1") << "the host's own choice: " << read.out;
    EXPECT_NE(value_of(read.out, "parZeroAdjust").find("(element #4)"), std::string::npos) << read.out;
    EXPECT_EQ(value_of(read.out, "parZeroAdjust").rfind("0.2", 0), 0u) << read.out;

    // When the named element matches the device's selection, the plain parZeroAdjust write goes
    // through and is labelled element #4.
    const ToolResult same = probe.tool({"write", "parProtectCode=862", "parCalibrationSelect=element #4", "parZeroAdjust=0.75"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(value_of(same.out, "parZeroAdjust").find("(element #4)"), std::string::npos) << same.out;
    const ToolResult back = probe.tool({"read", "parZeroAdjust"});
    // Both read-backs check only a prefix, "0.2" for 0.25 and "0.8" for 0.75, so the test does not
    // depend on how many digits are printed.
    EXPECT_EQ(value_of(back.out, "parZeroAdjust").rfind("0.8", 0), 0u) << back.out;
    EXPECT_NE(back.out.find("(element #4)"), std::string::npos) << back.out;
}

TEST_P(Truth, TheAccessLevelFollowsTheDeviceAcrossInvocations) {
    // A fresh device starts locked, and the refusal names the current level.
    const ToolResult locked = probe.tool({"write", "parAverageNumber=5"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("now: locked"), std::string::npos) << locked.err;

    // unlock reads the code from standard input. The write in the next invocation succeeds, which
    // shows the level is kept by the device across invocations.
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
    // The same two --set values, given in opposite orders.
    const std::vector<std::vector<std::string>> sets = {
        {"--set", "parTemperatureUnit=35", "--set", "parProtectCode=958"},
        {"--set", "parProtectCode=958", "--set", "parTemperatureUnit=35"},
    };
    // For both `show` and an offline menu, the two orders must produce identical standard output.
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
    // Each code fits its variable's type but is not one of its listed values.
    const std::pair<std::string, std::string> cases[] = {
        {"parCalibrationSelect", "16"}, {"device_type", "185"}, {"parTemperatureUnit", "34"}};
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        const ToolResult set = run_tool({"show", name, "--set", name + "=" + code});
        EXPECT_EQ(set.status, 0) << set.err;
        // --set accepts such a code with a note on standard error, while `write` with the same
        // code exits nonzero.
        EXPECT_NE(set.err.find("note: --set " + name + "=" + code + ": not one of its listed values"), std::string::npos)
            << set.err;
        EXPECT_NE(run_tool({"write", name + "=" + code}).status, 0);
    }
    // A listed code (32) gives no note. 300 does not fit the type at all and is a usage error
    // (status 2).
    const ToolResult listed = run_tool({"show", "parTemperatureUnit", "--set", "parTemperatureUnit=32"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err.find("note"), std::string::npos) << listed.err;
    const ToolResult too_big = run_tool({"show", "parTemperatureUnit", "--set", "parTemperatureUnit=300"});
    EXPECT_EQ(too_big.status, 2) << "a code the type cannot hold: " << too_big.err;
}

TEST_P(Truth, APollingAddressChangedIsFollowedAndCanBeNamedInEveryWay) {
    // After the address change, the tool reports where the device now answers.
    const ToolResult moved = probe.tool({"write", "parProtectCode=862", "polling_address=3"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(moved.out.find("the device now answers at polling address 3"), std::string::npos) << moved.out;
    // A plain invocation still polls address 0, so it finds no device and suggests --address.
    const ToolResult lost = probe.tool({"read", "tag"});
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lost.err.find("no device answers at polling address 0"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("--address N"), std::string::npos) << lost.err;

    // Every way of naming the address reaches the same device (a fresh one would answer at 0 only).
    std::vector<std::vector<std::string>> ways = {
        {"--device", probe.device(), "--address", "3", "read", "tag"},
        {"--device", probe.device("address=3"), "read", "tag"},
        {"--device", probe.device(), "identify", "--address", "3"},
    };
    // The "sim:address=3" form only names the simulated link, so it is added only when the
    // parameter is false.
    if (!GetParam()) ways.push_back({"--device", "sim:address=3", "read", "tag"});
    for (const auto& args : ways) {
        // The label is the device string and the next argument, for example "sim --address".
        SCOPED_TRACE(args[1] + " " + args[2]);
        const ToolResult r = probe.raw(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The tag TT640 in the output shows that each way reached this probe's device.
        EXPECT_NE(r.out.find("TT640"), std::string::npos) << r.out;
    }
    // scan must find the moved device at address 3.
    const ToolResult scan = probe.tool({"scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("polling address 3: tag TT640"), std::string::npos) << scan.out;

    // What cannot work says why.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } refusals[] = {
        {{"--device", probe.device("bogus=1"), "read", "tag"}, 2, "setting 'bogus=1'"},
        {{"--device", probe.device("address=3"), "--address", "4", "read", "tag"}, 2, "differ"},
        {{"--device", probe.device("address=3"), "write", "parProtectCode=862", "parPollingAddress=5"}, 1,
         "write polling_address instead"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.says);
        const ToolResult r = probe.raw(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The address is set back to 0 through the device string, after which a plain invocation
    // reaches the device again.
    const ToolResult back = probe.raw({"--device", probe.device("address=3"), "write", "parProtectCode=862", "polling_address=0"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(probe.tool({"read", "tag"}).status, 0);
}

// A copy of `from` with `edit` applied to its JSON, written as `name` in the probe's folder.
std::string edited_copy(const Probe& probe, const std::string& from, const std::string& name,
                        const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(from));
    edit(doc);
    const std::string path = probe.home() + "/" + name;
    std::ofstream(path) << doc.dump(1);
    return path;
}

TEST_P(Truth, ADataSetOfAnotherDeviceIsRefusedAndOneOfAnotherUnitIsNamed) {
    const std::string good = probe.home() + "/good.json";
    ASSERT_EQ(probe.tool({"upload", "-o", good}).status, 0);
    // The maker copy changes only the manufacturer id, while the unit copy adds one to the device
    // id.
    const std::string maker = edited_copy(probe, good, "maker.json", [](nlohmann::json& d) { d["device"]["manufacturer_id"] = 38; });
    const std::string unit = edited_copy(probe, good, "unit.json", [](nlohmann::json& d) {
        d["device"]["device_id"] = d["device"]["device_id"].get<long>() + 1;
    });
    // The changed device id is read back from the edited file, so the expected messages match it
    // exactly.
    const std::string other_id = std::to_string(nlohmann::json::parse(std::ifstream(unit))["device"]["device_id"].get<long>());
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard error
    } cases[] = {
        {{"compare", good, maker}, 1, "maker.json: the data set is of another device (manufacturer 38"},
        {{"compare", maker, "--device", probe.device()}, 1, "the data set is of another device (manufacturer 38"},
        {{"print", maker}, 1, "the data set is of another device (manufacturer 38"},
        {{"--device", probe.device(), "download", maker}, 1, "the data set is for manufacturer 38"},
        {{"compare", unit, good}, 0, "the data set is of another unit (device id " + other_id},
        {{"compare", unit, "--device", probe.device()}, 0, "the data set is of another unit (device id " + other_id},
        {{"--device", probe.device(), "download", unit}, 0, "the data set is of another unit (device id " + other_id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolResult r = probe.raw(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    const ToolResult printed = probe.raw({"print", unit});
    EXPECT_EQ(printed.status, 0) << printed.err;
    // print of the other-unit data set shows the identity the file carries, including its changed
    // device id.
    EXPECT_NE(printed.out.find("manufacturer 17, device type 184, revision 5, device id " + other_id), std::string::npos)
        << printed.out;
}

TEST_P(Truth, CompareListsWhatTheDeviceKeepsAsSettingsAndReadingsOnlyWithAll) {
    const std::string good = probe.home() + "/good.json";
    ASSERT_EQ(probe.tool({"upload", "-o", good}).status, 0);
    // Two read-only settings change, one reading rises by 10, and a hysteresis width changes by
    // 1e-7, which is too small to show.
    const std::string changed = edited_copy(probe, good, "changed.json", [](nlohmann::json& d) {
        auto& v = d["values"];
        v["parElementNumber"]["v"] = v["parElementNumber"]["v"].get<int>() - 1;      // read-only setting
        v["parDeviceIDNumber"]["v"] = v["parDeviceIDNumber"]["v"].get<long>() + 1;  // read-only setting
        v["parLiquidAverageTemperature"]["v"] = v["parLiquidAverageTemperature"]["v"].get<double>() + 10;  // a reading
        v["parHystereseWidth"]["v"] = v["parHystereseWidth"]["v"].get<double>() + 1e-7;  // equal as shown
    });
    // Which names each way of comparing lists.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> listed, not_listed;
    } cases[] = {
        {{"compare", good, changed}, {"parElementNumber", "parDeviceIDNumber"}, {"parLiquidAverageTemperature", "parHystereseWidth"}},
        {{"compare", changed, "--device", probe.device()},
         {"parElementNumber", "parDeviceIDNumber"},
         {"parLiquidAverageTemperature", "parHystereseWidth"}},
        {{"compare", good, changed, "--all"}, {"parElementNumber", "parDeviceIDNumber", "parLiquidAverageTemperature"}, {"parHystereseWidth"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolResult r = probe.raw(c.args);
        // Every comparison here finds differences, so each exits 1.
        EXPECT_EQ(r.status, 1) << r.err;
        // Listed names are matched with a space on each side, which keeps a name from matching
        // inside a longer one. Names that must not be listed must be absent entirely.
        for (const std::string& n : c.listed) EXPECT_NE(r.out.find(" " + n + " "), std::string::npos) << n << '\n' << r.out;
        for (const std::string& n : c.not_listed) EXPECT_EQ(r.out.find(n), std::string::npos) << n << '\n' << r.out;
    }
}

// A download the module's access-code setting cannot unlock says so, naming the setting's file.
TEST(TruthSettings, ADownloadTheAccessCodeSettingCannotUnlockNamesTheSettingFile) {
    // This test has its own state folder and does not use the parameterized probe.
    TempDir dir;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", dir.path()}};
    const std::string module = dir.path() + "/DDC11_B8_0501.dll", set = dir.path() + "/set.json";
    // The module is copied into the temporary folder, so the settings file can sit beside it under
    // the same base name.
    std::filesystem::copy_file(DDC_MODULE_PATH, module);
    std::ofstream(dir.path() + "/DDC11_B8_0501.codes") << "first_unlock=123\nsecond_unlock=12345\n";  // line 2: out of range
    // The data set is uploaded with the default module, and only the download uses the copy with
    // its settings file.
    ASSERT_EQ(run_tool({"upload", "-o", set}, env).status, 0);
    const ToolResult r = run_tool({"--module", module, "download", set}, env);
    EXPECT_EQ(r.status, 1);
    // The failure must name the settings file and report that no values were downloaded, without
    // blaming write protection.
    EXPECT_NE(r.err.find("the download cannot unlock the device: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DDC11_B8_0501.codes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("downloaded 0 values"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("write protect"), std::string::npos) << "the device is not write-protected: " << r.err;
}

}  // namespace
}  // namespace ddc::test
