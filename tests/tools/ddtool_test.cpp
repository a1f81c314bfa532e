// ddtool's subcommands through the real binary: main paths and the clearest errors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/run_tool.h"

namespace {

using ddc::test::run_tool;
using ddc::test::TempDir;
using ddc::test::ToolResult;
using nlohmann::json;

// One ddtool invocation and what it must produce. `out` and `err` are matched as substrings, and
// an empty string is found at position 0 of any text, so "" accepts whatever the tool prints on
// that stream.
struct ToolCase {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output contains this
    std::string err;  // standard error contains this
};

// Runs ddtool with the case's arguments and an optional environment, then checks the exit status
// and both substrings. A nonzero status also checks the error format: standard error must start
// with "ddtool: " and hold exactly one newline. A multi-line message fails, and so does a message
// with no trailing newline.
void check(const ToolCase& c, const std::map<std::string, std::string>& env = {}) {
    std::string cmd;
    // The command text is only used for the trace label, so the trailing space it leaves is
    // harmless; {"show", "Main_MENU"} is labelled "ddtool show Main_MENU ".
    for (const std::string& a : c.args) cmd += a + " ";
    SCOPED_TRACE("ddtool " + cmd);
    ToolResult r = run_tool(c.args, env);
    // Standard error is streamed on mismatch because it usually says why the status differs.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status != 0) {
        // every error is one line
        EXPECT_EQ(r.err.rfind("ddtool: ", 0), 0u);
        // Counting '\n' rather than checking the last character also rejects a second line
        // appended after a correct first one.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Every case runs even if an earlier one fails, because check uses EXPECT and not ASSERT.
TEST(DdtoolCommands, MainPathsAndErrors) {
    // In this table, status 2 goes with command lines the tool cannot act on (unknown argument,
    // kind, item, menu, unit or device, or a missing name). Status 1 goes with writes that are
    // refused on their value or access level.
    const ToolCase cases[] = {
        // identity, version block, standard menus
        {{"info"}, 0, "maker         Tarvex", ""},
        {{"info"}, 0, "FileVersion         \"1.04.0188\"", ""},
        {{"info"}, 0, "12  __DDC__connection_menu    Communication", ""},
        {{"info", "--lang", "de"}, 0, "__DDC__connection_menu    Kommunikation", ""},
        {{"info", "extra"}, 2, "", "info: unknown argument 'extra'"},
        // registered names
        {{"items", "--kind", "relations"}, 0, "parTemperatureUnit_UNIT\nparDistanceUnit_UNIT\nparBottomPoint_REFRESH\n", ""},
        {{"items"}, 0, "menus Main_MENU\n", ""},
        {{"items", "--kind", "widgets"}, 2, "", "items: unknown kind 'widgets'"},
        // one item
        {{"show", "parTemperatureUnit"}, 0, "value=35  description=K", ""},
        {{"show", "Main_MENU"}, 0, "ref=Basic_Setup_MENU", ""},
        {{"show", "parTemperatur1"}, 2, "", "no item named 'parTemperatur1'; did you mean 'parTemperature1'?"},
        {{"show"}, 2, "", "show: which item?"},
        // menus offline: the host's values decide the conditional entries
        {{"menu", "--offline"}, 0, "Main Menu\n  basic setup\n", ""},
        {{"menu", "--offline", "--set", "parProtectCode=958"}, 0, "  service\n    element temperature\n", ""},
        {{"menu", "__DDC__connection_menu", "--offline", "--lang", "de"}, 0, "Kommunikation\n", ""},
        {{"menu", "Main_MENU_OFLINE", "--offline"}, 2, "", "no menu named 'Main_MENU_OFLINE'; did you mean 'Main_MENU_OFFLINE'?"},
        // ... and variables that are not valid now are left out
        {{"menu", "System_Parameters_MENU_OFFLINE", "--offline", "--set", "parKindOfInterval=0"}, 0, "  element interval ", ""},
        // menus online: values and units from the simulated probe
        {{"menu", "System_Parameters_MENU"}, 0, "temperature unit                      °C  [read-only]", ""},
        {{"menu", "--device", "modem"}, 2, "", "unknown device 'modem' (supported: sim, sim:FILE, sim:faults=LIST, hartip://HOST[:PORT], "
                                           "hartip+udp://HOST[:PORT], serial:/dev/ttyXXX)"},
        // reading and writing
        {{"read", "parTemperatureUnit", "parDistanceUnit"}, 0, "parTemperatureUnit  °C\nparDistanceUnit     m\n", ""},
        {{"read", "parTemperatureUnits"}, 2, "", "did you mean 'parTemperatureUnit'?"},
        {{"read"}, 2, "", "read: which variables?"},
        {{"write", "parProtectCode=958", "parTemperatureUnit=K"}, 0, "parProtectCode      ***\nparTemperatureUnit  K\n", ""},
        {{"read", "parMeasuredDistance", "--json"}, 0, "\"unit\": \"m\"", ""},
        {{"write", "parProtectCode=958", "parTemperatureUnit=33"}, 0, "parTemperatureUnit  °F\n", ""},
        {{"write", "parTemperatureUnit=K"}, 1, "", "cannot write parTemperatureUnit: temperature unit can be written at the first access level (now: locked)"},
        {{"write", "parProtectCode=958", "parTemperatureUnit=Kelvin"}, 1, "",
         "'Kelvin' is not a value of parTemperatureUnit; choose one of: °C, °F, K"},
        {{"write", "parProtectCode=958", "parElementNumber=abc"}, 1, "", "parElementNumber takes a number, not 'abc'"},
        {{"write", "parTemperatureUnit"}, 2, "", "write: expected NAME=VALUE"},
        // the unit table
        {{"units"}, 0, "  1  °F          1.8           17.7778   temperature\n", ""},
        {{"units", "convert", "1", "m", "m3/h"}, 2, "", "m (length) does not convert to m³/h (volume flow)"},
        {{"units", "convert", "1", "m", "parsec"}, 2, "", "no unit 'parsec' in the table"},
        {{"units", "convert", "x", "m", "ft"}, 2, "", "'x' is not a number"},
        // methods run without a device unless one is named
        {{"run", "set_element_CS_3", "--device", "sim", "--trace"}, 0, "SendCommand(145) -> ok", ""},
        {{"run", "set_element_CS_3", "--device", "sim", "--abort-on", "145"}, 2, "", "run: --abort-on decides outcomes"},
        // --lang picks the segment of every text, before or after the subcommand
        {{"show", "device_id"}, 0, "  label             Dev id\n", ""},
        {{"show", "device_id", "--lang", "fr"}, 0, "  label             Id instrument\n", ""},
        {{"--lang", "de", "show", "device_id"}, 0, "  label             Gerätebezeichnung\n", ""},
        {{"show", "device_id", "--lang", "ja"}, 0, "  label             debaisu ID\n", ""},
        {{"menu", "Device_Data_MENU", "--offline", "--lang", "fr"}, 0, "  Référence                               [read-only]\n", ""},
        // global options
        {{"--lang", "xx", "info"}, 2, "", "--lang takes en, fr, de or ja"},
        {{"inof"}, 2, "", "did you mean 'info'?"},
        {{"units", "--help"}, 0, "(value in the base unit + offset) * factor", ""},
        {{"--help", "upload"}, 0, "usage: ddtool upload [-o FILE] [--partial]\n", ""},
    };
    // Each case runs with the default (empty) environment.
    for (const ToolCase& c : cases) check(c);
}

// Counterpart of the table's parKindOfInterval=0 case. With kind 1, the menu still renders its
// other entries but drops the element interval.
TEST(DdtoolCommands, MenuHidesVariablesThatAreNotValid) {
    // the element interval is valid only for an even interval (kind 0)
    ToolResult r = run_tool({"menu", "System_Parameters_MENU_OFFLINE", "--offline", "--set", "parKindOfInterval=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Finding "kind of interval" shows the menu was actually printed, so the missing entry below
    // is not just an empty output.
    EXPECT_NE(r.out.find("  kind of interval "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("element interval"), std::string::npos) << r.out;
}

// The JSON outputs are parsed, not matched as text, so key order and spacing do not matter.
TEST(DdtoolCommands, JsonOutputsReuseTheDumpFormat) {
    ToolResult info = run_tool({"info", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    json doc = json::parse(info.out);
    EXPECT_EQ(doc["module"]["ManufacturerName"], "Tarvex");
    EXPECT_EQ(doc["version"]["ProductName"], "Quorvane / RKD640(2) / HART / FW 1.5z ");
    // Comparing a whole object means an added or missing key in the menu entry fails the test, not
    // only a wrong value.
    EXPECT_EQ(doc["standard_menus"][0], json({{"id", 1}, {"name", "DTM_UpDownload_Menu"}, {"registered", true}, {"label", "Up-/Download"}}));

    ToolResult menu = run_tool({"menu", "DTM_Lock_Menu", "--offline", "--json", "--set", "parCustodyMode=1"});
    ASSERT_EQ(menu.status, 0) << menu.err;
    json lock = json::parse(menu.out);
    EXPECT_EQ(lock["label"], "Un-/Locking");
    ASSERT_EQ(lock["entries"].size(), 2u);
    // The first entry is the access code: it is masked and has no "raw" field. The second entry
    // carries its raw typed value as {vt, v}.
    EXPECT_EQ(lock["entries"][0]["value"], "***");  // access codes are never shown
    EXPECT_FALSE(lock["entries"][0].contains("raw"));
    EXPECT_EQ(lock["entries"][1]["raw"], json({{"vt", "i4"}, {"v", 1}}));

    // `show --json` must describe the variable exactly as `dump --json` does, apart from the two
    // keys `show` adds.
    ToolResult show = run_tool({"show", "parTemperature1", "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    json var = json::parse(show.out);
    ToolResult dump = run_tool({"dump", "--json"});
    json whole = json::parse(dump.out);
    json attrs = var["attributes"];
    EXPECT_EQ(attrs["unit_variable"], "parTemperatureUnit");
    // Removing `unit_variable` and `value` leaves only the keys that the dump entry is expected to
    // share.
    attrs.erase("unit_variable");
    attrs.erase("value");
    EXPECT_EQ(attrs, whole["variables"]["parTemperature1"]);
}

// With a device, every item is computed on the device's values: the simulated probe measures in
// metres, so the distance range is the metre one instead of the one for the host's default unit.
TEST(DdtoolCommands, DumpWithADeviceComputesOnItsValues) {
    // The same dump is taken with and without the simulated device, so any difference comes from
    // the device's values.
    ToolResult offline = run_tool({"dump", "--json"});
    ToolResult online = run_tool({"dump", "--json", "--device", "sim"});
    ASSERT_EQ(offline.status, 0) << offline.err;
    ASSERT_EQ(online.status, 0) << online.err;
    const json a = json::parse(offline.out)["variables"]["parPosition1"]["type"]["max"];
    const json b = json::parse(online.out)["variables"]["parPosition1"]["type"]["max"];
    // Offline, the maximum is an i4 of 99999. Online it is an r8 of 99.999, so both the type and
    // the value change with the unit the device reports.
    EXPECT_EQ(a, json({{"vt", "i4"}, {"v", 99999}}));
    EXPECT_EQ(b, json({{"vt", "r8"}, {"v", 99.999}}));

    // An unrecognised device string fails as a usage error (status 2), and the message lists the
    // supported forms.
    ToolResult unknown = run_tool({"dump", "--device", "hart-ip"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("supported: sim"), std::string::npos) << unknown.err;
}

// Each row converts one value and compares the complete output text.
TEST(DdtoolCommands, UnitConversionsFollowTheTable) {
    struct Conversion {
        const char* value;
        const char* from;
        const char* to;
        const char* out;
    };
    // value in a unit = (value in the base unit + offset) * factor
    const Conversion conversions[] = {
        {"100", "°C", "°F", "212 °F\n"},   {"32", "F", "C", "0 °C\n"},      {"0", "°C", "K", "273.15 K\n"},
        {"491.67", "R", "K", "273.15 K\n"}, {"1", "m", "ft", "3.28084 ft\n"}, {"1", "m3/s", "l/min", "60000 l/min\n"},
        {"1", "bar", "kPa", "100 kPa\n"},
    };
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(std::string(c.value) + " " + c.from + " -> " + c.to);
        ToolResult r = run_tool({"units", "convert", c.value, c.from, c.to});
        EXPECT_EQ(r.status, 0) << r.err;
        // Exact equality, so the number formatting, the unit symbol and the trailing newline all
        // count.
        EXPECT_EQ(r.out, c.out);
    }
}

// Upload writes a data set file, and downloading that same file must write every value back.
TEST(DdtoolCommands, UploadThenDownloadADataSet) {
    TempDir dir;
    const std::string file = dir.path() + "/probe.json";
    ToolResult up = run_tool({"upload", "-o", file});
    ASSERT_EQ(up.status, 0) << up.err;
    // a page a person reads: identity, primary values with units, what the upload cost, where it went
    EXPECT_TRUE(up.err.empty()) << up.err;
    // Each fragment is one part of the report: tag, identity, a temperature and a distance with
    // units, the unread count, the time estimate and the destination.
    for (const char* line : {"tag       ", "identity  manufacturer 0x11, device type 0xB8", " °C\n", " m\n", " 0 not read\n",
                             "s estimated on a 1200 bit/s loop (took ", "saved to  "})
        EXPECT_NE(up.out.find(line), std::string::npos) << line << "\n" << up.out;
    // The destination must be the exact path given with -o, followed by a newline.
    EXPECT_NE(up.out.find("saved to  " + file + "\n"), std::string::npos) << up.out;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The file must be valid JSON and contain the temperature unit.
    EXPECT_TRUE(json::accept(text.str()));
    EXPECT_NE(text.str().find("\"parTemperatureUnit\""), std::string::npos);

    ToolResult down = run_tool({"download", file});
    EXPECT_EQ(down.status, 0) << down.err;
    // The download summary goes to standard error, and it must report zero values not written.
    EXPECT_NE(down.err.find(", 0 not written,"), std::string::npos) << down.err;

    // With no -o, the data set is printed as JSON on standard output instead.
    ToolResult printed = run_tool({"upload"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(json::accept(printed.out));

    // check also requires the "ddtool: " prefix, so the message must be "ddtool: download: ..." on
    // a single line.
    check({{"download", dir.path() + "/missing.json"}, 1, "", "download: "});
    check({{"download"}, 2, "", "download: give one data set file"});
}

// DDTOOL_REGISTRY points the registry into a fresh temporary folder, so the test starts with no
// modules registered and leaves no trace.
TEST(DdtoolCommands, RegisterListAndUnregisterAModule) {
    TempDir dir;
    const std::map<std::string, std::string> env{{"DDTOOL_REGISTRY", dir.path() + "/registry"}};
    ToolResult none = run_tool({"modules"}, env);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");

    EXPECT_EQ(run_tool({"register", DDC_MODULE_PATH}, env).status, 0);
    ToolResult listed = run_tool({"modules"}, env);
    // One line per module, in the form maker | product | version | absolute path. The module is
    // listed by its absolute path even when registered by a relative one.
    EXPECT_EQ(listed.out, "Tarvex | Quorvane / RKD640(2) / HART / FW 1.5z / Dev.Rev. 5 | 1.4.188.39 | " +
                              std::filesystem::absolute(DDC_MODULE_PATH).string() + "\n");
    // --registry wins over the environment
    EXPECT_EQ(run_tool({"modules", "--registry", dir.path() + "/other"}, env).out, "");

    EXPECT_EQ(run_tool({"unregister", DDC_MODULE_PATH}, env).status, 0);
    EXPECT_EQ(run_tool({"modules"}, env).out, "");

    // Registering a file that does not exist fails with status 1, and the message names that file.
    check({{"register", dir.path() + "/none.dll"}, 1, "", "none.dll"}, env);
}

}  // namespace
