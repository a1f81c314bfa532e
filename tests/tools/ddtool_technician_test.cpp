// The technician's jobs through the real binary: refusals that explain themselves, the access level
// after a code, status, compare, print, upload and download that tell the whole truth. Each test
// does its device steps within one invocation (or from files), so it holds whether or not the
// simulated probe keeps its state between invocations; each has its own state folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "tools/run_tool.h"

namespace {

using ddc::test::run_tool;
using ddc::test::run_tool_on_terminal;
using ddc::test::run_tool_with_input;
using ddc::test::TempDir;
using ddc::test::ToolResult;
using nlohmann::json;

// Each test gets its own TempDir as XDG_STATE_HOME through env(), and tool() runs the binary with
// that environment.
class Technician : public ::testing::Test {
protected:
    TempDir state;
    std::map<std::string, std::string> env() const { return {{"XDG_STATE_HOME", state.path()}}; }
    ToolResult tool(const std::vector<std::string>& args) { return run_tool(args, env()); }

    // A data set uploaded from the simulated probe, then edited as `edit` says.
    std::string upload_edited(const std::string& name, const std::map<std::string, double>& edit) {
        const std::string original = state.path() + "/original.json";
        ToolResult up = tool({"upload", "-o", original});
        // Only EXPECT here, so a failed upload goes on, and the parse below then throws on the
        // missing or bad file.
        EXPECT_EQ(up.status, 0) << up.err;
        std::ifstream in(original);
        json doc = json::parse(in);
        // Only the "v" field of each named entry is replaced; any stored "shown" text is left as
        // uploaded.
        for (const auto& [entry, value] : edit) doc["values"][entry]["v"] = value;
        const std::string path = state.path() + "/" + name;
        std::ofstream(path) << doc.dump(1);
        return path;
    }
};

TEST_F(Technician, RefusedWriteNamesTheRuleAndWhatIsMissing) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The same refused write is made three ways: with no code (locked), with 862 (first level),
    // and with 958 (second level). At second level only the interval kind is still wrong. Anything
    // written earlier in the same invocation is listed after the refusal.
    const Case cases[] = {
        {{"write", "parPosition3=1.5"},
         "cannot write parPosition3: positions can be written at the second access level with kind of interval "
         "\"not even\" (now: locked, \"even interval\"); nothing was written"},
        {{"write", "parProtectCode=862", "parPosition3=1.5"},
         "cannot write parPosition3: positions can be written at the second access level with kind of interval "
         "\"not even\" (now: first level, \"even interval\"); written before it: parProtectCode"},
        {{"write", "parProtectCode=958", "parPosition3=1.5"},
         "cannot write parPosition3: positions can be written only with kind of interval \"not even\" (now: \"even "
         "interval\"); written before it: parProtectCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolResult r = tool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // Neither code may appear in the refusal, whichever case ran.
        EXPECT_EQ(r.err.find("958"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("862"), std::string::npos) << r.err;
    }
}

// Each tuple holds the edit, the expected access report, and the exit status. A code that opens no
// level exits with status 1 and reports locked.
TEST_F(Technician, ProtectCodeWriteSaysTheLevelInForce) {
    // A code that opens no level fails, as unlock does.
    const std::tuple<std::string, std::string, int> cases[] = {
        {"parProtectCode=862", "access level now: first level", 0},
        {"parProtectCode=958", "access level now: second level", 0},
        {"parProtectCode=111", "access level now: locked", 1},
    };
    for (const auto& [edit, expected, status] : cases) {
        SCOPED_TRACE(edit);
        ToolResult r = tool({"write", edit});
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        // The code is the text after '=', for example "862" from "parProtectCode=862". It must
        // appear in neither stdout nor stderr.
        EXPECT_EQ((r.out + r.err).find(edit.substr(edit.find('=') + 1)), std::string::npos) << r.out;
    }
}

TEST_F(Technician, UnlockReadsTheCodeFromStandardInputAndNeverShowsIt) {
    // The code comes from standard input, so it never appears on the command line.
    ToolResult second = run_tool_with_input({"unlock"}, "958\n", env());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "access level now: second level\n");
    EXPECT_EQ((second.out + second.err).find("958"), std::string::npos);

    ToolResult wrong = run_tool_with_input({"unlock"}, "123\n", env());
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "access level now: locked\n");
    EXPECT_EQ((wrong.out + wrong.err).find("123"), std::string::npos) << wrong.err;

    // Empty input is a usage error, status 2, rather than a wrong code.
    ToolResult none = run_tool_with_input({"unlock"}, "", env());
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no protect code given"), std::string::npos) << none.err;
}

TEST_F(Technician, StatusShowsErrorsInWordsAndWhichElementsAreInTheLiquid) {
    ToolResult r = tool({"status", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    std::map<std::string, json> values;
    // Values are keyed by name so that the checks below do not depend on their order in the JSON.
    for (const json& v : doc["values"]) values[v["name"]] = v;
    for (const char* name : {"tag", "device_id", "device_status", "parActualError", "parLastError",
                             "parLiquidAverageTemperature", "parGasAverageTemperature", "parMeasuredDistance", "WaterLevel"})
        EXPECT_EQ(values.count(name), 1u) << name;
    EXPECT_EQ(values["parActualError"]["shown"], "none");
    EXPECT_EQ(values["device_status"]["shown"], "none");
    const double level = values["parMeasuredDistance"]["value"]["v"];
    ASSERT_FALSE(doc["elements"].empty());
    bool some_in = false, some_out = false;
    for (const json& e : doc["elements"]) {
        const double at = e["position"]["value"]["v"];
        // An element is in the liquid exactly when its position is below the measured distance.
        // The test needs at least one element on each side.
        EXPECT_EQ(e["in_liquid"].get<bool>(), at < level) << e.dump();
        (at < level ? some_in : some_out) = true;
    }
    EXPECT_TRUE(some_in && some_out) << "the simulated tank is part full";

    ToolResult table = tool({"status"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find(" #  | position"), std::string::npos) << table.out;
    // Without a terminal the output is a plain table and the level drawing is left out.
    EXPECT_EQ(table.out.find("<- liquid level"), std::string::npos) << "no drawing when not on a terminal";

    // On a terminal the drawing appears, with level and water marks and numbered elements such as
    // "o 1".
    ToolResult drawn = run_tool_on_terminal({"status"}, env());
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    EXPECT_NE(drawn.out.find("<- liquid level"), std::string::npos) << drawn.out;
    EXPECT_NE(drawn.out.find("<- water"), std::string::npos) << drawn.out;
    EXPECT_NE(drawn.out.find("o 1"), std::string::npos) << drawn.out;
}

TEST_F(Technician, CompareListsDifferingSettingsWithLabelsAndUnits) {
    const std::string edited = upload_edited("edited.json", {{"parHystereseWidth", 0.5}, {"parTemperature1", 30.0}});
    // This is the baseline that upload_edited wrote before editing.
    const std::string original = state.path() + "/original.json";

    ToolResult same = tool({"compare", original, original});
    // compare exits with 0 when equal and 1 when settings differ.
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "no differences in settings\n");

    ToolResult settings = tool({"compare", original, edited});
    EXPECT_EQ(settings.status, 1) << settings.err;
    EXPECT_NE(settings.out.find("hysterese width  parHystereseWidth  0.005 m"), std::string::npos) << settings.out;
    EXPECT_NE(settings.out.find("0.500 m"), std::string::npos) << settings.out;
    // parTemperature1 is a reading, so it shows only with --all.
    EXPECT_EQ(settings.out.find("parTemperature1"), std::string::npos) << "readings only with --all";

    ToolResult all = tool({"compare", original, edited, "--all", "--json"});
    EXPECT_EQ(all.status, 1) << all.err;
    json doc = json::parse(all.out);
    EXPECT_FALSE(doc["equal"].get<bool>());
    std::map<std::string, json> rows;
    for (const json& d : doc["differences"]) rows[d["name"]] = d;
    ASSERT_EQ(rows.count("parTemperature1"), 1u) << all.out;
    EXPECT_EQ(rows["parTemperature1"]["second"]["shown"], "30.0 °C");
    EXPECT_EQ(rows["parHystereseWidth"]["label"], "hysterese width");

    // With --device, the file is compared with the live simulated probe, whose hysterese width
    // still differs from the edited 0.5.
    ToolResult device = tool({"compare", edited, "--device", "sim"});
    EXPECT_EQ(device.status, 1) << device.err;
    EXPECT_NE(device.out.find("parHystereseWidth"), std::string::npos) << device.out;
}

// A setting is what the device keeps, whether or not a download writes it (positions are read-only
// in the list); readings only with --all; values equal at their shown precision are no difference.
TEST_F(Technician, CompareCountsSettingsTheDownloadSkipsAndIgnoresInvisibleDifferences) {
    // parHystereseWidth 0.0050004 shows as "0.005 m", the same as the original at three decimals,
    // so it is no difference. parPosition3 counts as a setting even though a download cannot write
    // it.
    const std::string edited =
        upload_edited("settings.json", {{"parPosition3", 1.5}, {"parHystereseWidth", 0.0050004}, {"parTemperature2", 31.0}});
    const std::string original = state.path() + "/original.json";
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::string> listed, absent;
    };
    const Case cases[] = {
        {{}, {"parPosition3"}, {"parHystereseWidth", "parTemperature2"}},
        {{"--all"}, {"parPosition3", "parTemperature2"}, {"parHystereseWidth"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"compare", original, edited, "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(testing::PrintToString(args));
        ToolResult r = tool(args);
        EXPECT_EQ(r.status, 1) << r.err;
        std::map<std::string, json> rows;
        const json doc = json::parse(r.out);  // held: the loop must not run over a destroyed temporary
        for (const json& d : doc["differences"]) rows[d["name"]] = d;
        for (const std::string& n : c.listed) EXPECT_EQ(rows.count(n), 1u) << n << ": " << r.out;
        for (const std::string& n : c.absent) EXPECT_EQ(rows.count(n), 0u) << n << ": " << r.out;
    }
    // Without --all, parPosition3 is the only difference, so it comes first, shown as "1.500 m".
    EXPECT_EQ(json::parse(tool({"compare", original, edited, "--json"}).out)["differences"][0]["second"]["shown"], "1.500 m");
}

TEST_F(Technician, DownloadListsSettingsItCouldNotRestoreAndVerifies) {
    const std::string edited = upload_edited("positions.json", {{"parPosition3", 1.5}});
    // Position 3 cannot be written at the default access level. The download names it, gives the
    // file's and the device's values and the rule, and exits with 1.
    ToolResult r = tool({"download", "--verify", edited});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("parPosition3 (position 3) not restored: the file has 1.500 m, the device 1.400 m"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("positions can be written at the second access level"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 not restored"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0 read back different"), std::string::npos) << r.err;

    // The unedited upload round-trips: nothing is left unrestored and nothing reads back
    // different.
    ToolResult same = tool({"download", "--verify", "--json", state.path() + "/original.json"});
    EXPECT_EQ(same.status, 0) << same.err;
    json doc = json::parse(same.out);
    EXPECT_TRUE(doc["not_restored"].empty());
    EXPECT_TRUE(doc["verify"]["mismatched"].empty());
}

TEST_F(Technician, UploadedDataSetIsReadableAndIncompleteOnesAreRefused) {
    const std::string path = state.path() + "/readable.json";
    ToolResult up = tool({"upload", "-o", path});
    ASSERT_EQ(up.status, 0) << up.err;
    std::ifstream in(path);
    json doc = json::parse(in);
    EXPECT_FALSE(doc["taken_at"].get<std::string>().empty());
    EXPECT_EQ(doc["device"]["tag"], "TT640");
    EXPECT_EQ(doc["values"]["parTemperatureUnit"]["shown"], "°C");
    EXPECT_EQ(doc["values"]["parHystereseWidth"]["unit"], "m");
    EXPECT_EQ(doc["values"]["parHystereseWidth"]["label"], "hysterese width");

    // A file marked incomplete is downloaded only when asked.
    doc["complete"] = false;
    doc["missing"] = {{"parHystereseWidth", json::object()}};
    doc["values"].erase("parHystereseWidth");
    const std::string partial = state.path() + "/partial.json";
    std::ofstream(partial) << doc.dump(1);
    ToolResult refused = tool({"download", partial});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--allow-incomplete"), std::string::npos) << refused.err;

    // An upload into a folder that does not exist fails with no output on stdout.
    ToolResult bad_target = tool({"upload", "-o", state.path() + "/no/such/folder/x.json"});
    EXPECT_NE(bad_target.status, 0);
    EXPECT_EQ(bad_target.out, "");
}

TEST_F(Technician, PrintShowsADataSetAsTheOfflineMenuTree) {
    const std::string edited = upload_edited("print.json", {{"parHystereseWidth", 0.25}});
    // print renders the data set offline, with the edited 0.25 shown as "0.250 m".
    ToolResult printed = tool({"print", edited});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("tag TT640"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("hysterese width"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("0.250 m"), std::string::npos) << printed.out;

    // menu --from browses the same file as the offline menu tree.
    ToolResult browsed = tool({"menu", "--from", edited, "--json"});
    ASSERT_EQ(browsed.status, 0) << browsed.err;
    EXPECT_NE(browsed.out.find("\"0.250\""), std::string::npos) << browsed.out.substr(0, 400);
    EXPECT_NE(browsed.out.find("Main_MENU_OFFLINE"), std::string::npos);
}

TEST_F(Technician, RevealCodesShowsThemInTheTraceOnlyWhenAsked) {
    // The same traced method runs twice: the codes are masked with *** unless --reveal-codes is
    // given, and that option prints a warning on stderr.
    ToolResult masked = tool({"run", "__DDC__init_download", "--device", "sim", "--trace", "--json"});
    ASSERT_EQ(masked.status, 0) << masked.err;
    ToolResult shown = tool({"run", "__DDC__init_download", "--device", "sim", "--trace", "--json", "--reveal-codes"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json trace_masked = json::parse(masked.out)["calls"], trace_shown = json::parse(shown.out)["calls"];
    EXPECT_NE(trace_masked.dump().find("***"), std::string::npos) << trace_masked.dump().substr(0, 400);
    EXPECT_EQ(trace_shown.dump().find("***"), std::string::npos) << trace_shown.dump().substr(0, 400);
    EXPECT_NE(shown.err.find("warning: --reveal-codes"), std::string::npos);
}

}  // namespace
