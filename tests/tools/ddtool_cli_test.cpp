// ddtool's command line through the real binary: usage errors, help, names and labels, typed
// values, the common JSON fields, completion, the manual page and colour.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/run_tool.h"

namespace {

using ddc::test::run_tool;
using ddc::test::run_tool_on_terminal;
using ddc::test::TempDir;
using ddc::test::ToolResult;
using nlohmann::json;

// One ddtool run and what it must give. An empty out or err checks nothing, because find("")
// returns 0.
struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string out;      // standard output contains this
    std::string err;      // standard error contains this
    std::string absent;   // neither output contains this
};

// Only for the trace message, so a failure names the command line it came from.
std::string joined(const std::vector<std::string>& args) {
    std::string cmd = "ddtool";
    for (const std::string& a : args) cmd += " " + a;
    return cmd;
}

// Each case runs ddtool afresh with env added to its environment. absent is checked against both
// outputs, and only when it is non-empty.
void check_all(const std::vector<CliCase>& cases, const std::map<std::string, std::string>& env = {}) {
    for (const CliCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ToolResult r = run_tool(c.args, env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (!c.absent.empty()) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
        }
    }
}

// The version line must name the cache file built for the module. Misspelled commands and options
// get the nearest name as a suggestion. Global options are accepted on either side of the
// subcommand.
TEST(DdtoolCli, UsageErrorsHelpAndVersion) {
    check_all({
        {{"--version"}, 0, "ddtool 1.", "", ""},
        {{"--version"}, 0, "module ", "", ""},
        // the computations made at build time serve the module built with them
        {{"--version"}, 0, "DDC11_B8_0501.cache\n", "", ""},
        {{"--help"}, 0, "exit status:\n  0   done as asked\n  1   ", "", ""},
        {{"--help"}, 0, "  completion  print a shell completion script", "", ""},
        // commands by what a person sets out to do
        {{"--help"}, 0, "\nlook at the device and the module:\n  info ", "", ""},
        {{"--help"}, 0, "\nchange the device:\n  write ", "", ""},
        {{"--help"}, 0, "\ntransfer data sets:\n  upload ", "", ""},
        {{"--help"}, 0, "\nlinks and devices:\n  scan ", "", ""},
        {{"--help"}, 0, "\nservers:\n  sim ", "", ""},
        {{"help", "upload"}, 0, "usage: ddtool upload [-o FILE] [--partial]\n", "", ""},
        {{"help", "units", "convert"}, 0, "usage: ddtool units convert VALUE FROM TO\n", "", ""},
        {{"items", "--help"}, 0, "  --kind KIND ", "", ""},
        {{"help", "uplod"}, 2, "", "help: no command 'uplod'; did you mean 'upload'?", ""},
        {{"info", "--jsn"}, 2, "", "info: unknown option '--jsn'; did you mean '--json'?", ""},
        {{"items", "--kind"}, 2, "", "--kind needs a value", ""},
        {{"units", "conver"}, 2, "", "units: unknown command 'conver'; did you mean 'convert'?", ""},
        {{"units", "convert", "1", "m"}, 2, "", "units convert: expected VALUE FROM TO", ""},
        {{"read", "parTemperatureUnit", "--set", "x=1"}, 2, "", "read: unknown option '--set'", "did you mean"},
        {{"run", "set_element_CS_3", "--abort-on", "70000"}, 2, "", "run: ", ""},
        {{"run", "set_element_CS_3", "--abort-on", "x"}, 2, "", "run: ", ""},
        {{"completion", "fish"}, 2, "", "completion: ", ""},
        // global options before and after the subcommand
        {{"--json", "units", "convert", "0", "degC", "K"}, 0, "{\"value\":273.15,\"unit\":\"K\"}", "", ""},
        {{"units", "convert", "0", "degC", "K", "--json"}, 0, "{\"value\":273.15,\"unit\":\"K\"}", "", ""},
    });
}

// --set values go through write's own parser, so bad values are refused with the same messages.
// The protect code appears neither in the output nor in an error, even when it is mistyped.
TEST(DdtoolCli, SetGoesThroughTheValueParserOfWrite) {
    check_all({
        {{"show", "parElementType", "--set", "parElementType=Pt10O"}, 2, "",
         "'Pt10O' is not a value of parElementType; choose one of: Pt100,", ""},
        {{"show", "parHystereseWidth", "--set", "parHystereseWidth=1e309"}, 2, "", "'1e309' is out of range", ""},
        {{"show", "parElementType", "--set", "parElementType=Cu90"}, 0, "  value             Cu90\n", "", ""},
        {{"show", "parElementType", "--set", "no_such=1"}, 2, "", "no variable named 'no_such'", ""},
        // a code is never shown, nor echoed back when mistyped
        {{"--json", "show", "parProtectCode", "--set", "parProtectCode=958"}, 0, "\"value\": \"***\"", "", "958"},
        {{"show", "parProtectCode", "--set", "parProtectCode=95x8"}, 2, "", "parProtectCode takes a number", "95x8"},
        {{"write", "parProtectCode=95x8"}, 1, "", "parProtectCode takes a number", "95x8"},
        // a long bad value is quoted as a short excerpt
        {{"write", "parProtectCode=958", "parTemperatureUnit=" + std::string(100000, 'x')}, 1, "", "(100000 bytes)",
         std::string(100, 'x')},
        {{"menu", "--offline", "--set", "parProtectCode=958"}, 0, "  service\n", "", ""},
    });
}

// Conversions that would overflow a double, or fall below absolute zero, are usage errors (status
// 2), while exactly -273.15 degC converts to 0 K.
TEST(DdtoolCli, UnitConversionsRefuseWhatIsNoValue) {
    check_all({
        {{"units", "convert", "1e308", "degC", "degF"}, 2, "", "beyond what a double can hold", "INF"},
        {{"units", "convert", "-1000", "K", "degC"}, 2, "", "below absolute zero", ""},
        {{"units", "convert", "-500", "degF", "K"}, 2, "", "below absolute zero", ""},
        {{"units", "convert", "-273.15", "degC", "K"}, 0, "0 K\n", "", ""},
        {{"units", "convert", "-40", "degC", "degF"}, 0, "-40 °F\n", "", ""},
        {{"units", "convert", "1e400", "m", "ft"}, 2, "", "is not a number", ""},
    });
}

// A label shared by several variables is refused with their names. Reading continues past a failed
// name, and the status becomes 1.
TEST(DdtoolCli, NamesLabelsAndPartialReads) {
    check_all({
        // a unique label stands for its variable, in any case
        {{"read", "Temperature Unit"}, 0, "parTemperatureUnit  °C\n", "", ""},
        {{"read", "zero adjust"}, 2, "", "the label 'zero adjust' belongs to 18 variables: parZeroAdjust, parZeroAdjust_1,", ""},
        // every candidate at the smallest distance
        {{"read", "parZeroAdjust3"}, 2, "", "did you mean 'parZeroAdjust' or 'parZeroAdjust_3'?", ""},
        {{"menu", "main_menu", "--offline"}, 0, "Main Menu\n", "", ""},
        {{"menu", "Main_MENU_OFLINE", "--offline"}, 2, "", "did you mean 'Main_MENU_OFFLINE'?", ""},
        {{"menu", "parZeroAdjust_3", "--offline"}, 2, "", "('parZeroAdjust_3' is a variable)", ""},
        {{"menu", "--list"}, 0, "Extended_Calibration_MENU               extended calibr.\n", "", ""},
        {{"menu", "Basic_Setup_MENU", "--offline", "--names"}, 0, "  (parLiquidAverageTemperature)\n", "", ""},
        // what could be read is shown; the one that failed is named; the status says so
        {{"read", "parTemperature1", "parZeroAdjust_3", "parElementNumber"}, 1, "parTemperature1   23.6 °C\n",
         "read: cannot read parZeroAdjust_3", ""},
        {{"read", "parTemperature1", "parZeroAdjust_3", "parElementNumber"}, 1, "parElementNumber  16\n", "", ""},
        // unit variables take the spellings of `units`
        {{"write", "parProtectCode=958", "parTemperatureUnit=degF"}, 0, "parTemperatureUnit  °F\n", "", ""},
        {{"write", "parProtectCode=958", "parTemperatureUnit=°F"}, 0, "parTemperatureUnit  °F\n", "", ""},
        {{"write", "parProtectCode=958", "parDistanceUnit=ft"}, 0, "parDistanceUnit  ft\n", "", ""},
        // a refused write says what was applied before it
        {{"write", "parProtectCode=958", "parTemperatureUnit=K", "parElementNumber=abc"}, 1, "parTemperatureUnit  K\n",
         "; written before it: parProtectCode, parTemperatureUnit", ""},
        {{"write", "parTemperatureUnit=K"}, 1, "", "; nothing was written", ""},
    });
}

TEST(DdtoolCli, EveryJsonUsesTheSameFields) {
    const std::vector<std::string> fields{"name", "label", "value", "shown", "unit", "writable"};
    // Each entry must carry all six fields, and its label must have no trailing spaces: "measured
    // dist.  " would fail the second check.
    auto expect_fields = [&](const json& e) {
        for (const std::string& f : fields) EXPECT_TRUE(e.contains(f)) << f << " in " << e.dump();
        EXPECT_EQ(e["label"], e["label"].get<std::string>().substr(0, e["label"].get<std::string>().find_last_not_of(' ') + 1));
    };
    ToolResult read = run_tool({"read", "parTemperatureUnit", "parMeasuredDistance", "parProtectCode", "--json"});
    ASSERT_EQ(read.status, 0) << read.err;
    json r = json::parse(read.out);
    ASSERT_EQ(r.size(), 3u);
    for (const json& e : r) expect_fields(e);
    // An unmasked value is an object with a "vt" member. The protect code, third in the list, is
    // masked in both value and shown.
    EXPECT_TRUE(r[0]["value"].contains("vt"));
    EXPECT_EQ(r[0]["shown"], "°C");
    EXPECT_EQ(r[1]["unit"], "m");
    EXPECT_EQ(r[1]["label"], "measured dist.");
    EXPECT_EQ(r[2]["value"], "***");
    EXPECT_EQ(r[2]["shown"], "***");

    // The write's JSON lists both variables written, in the order given.
    ToolResult write = run_tool({"--json", "write", "parProtectCode=958", "parTemperatureUnit=K"});
    ASSERT_EQ(write.status, 0) << write.err;
    json w = json::parse(write.out);
    ASSERT_EQ(w.size(), 2u);
    for (const json& e : w) expect_fields(e);
    EXPECT_EQ(w[1]["shown"], "K");
    EXPECT_EQ(w[1]["writable"], true);

    // show gives a single object, not an array.
    ToolResult show = run_tool({"show", "parTemperatureUnit", "--json", "--set", "parTemperatureUnit=K"});
    ASSERT_EQ(show.status, 0) << show.err;
    json sh = json::parse(show.out);
    expect_fields(sh);
    EXPECT_EQ(sh["shown"], "K");

    ToolResult menu = run_tool({"menu", "Basic_Setup_MENU", "--offline", "--json"});
    ASSERT_EQ(menu.status, 0) << menu.err;
    json m = json::parse(menu.out);
    ASSERT_FALSE(m["entries"].empty());
    // Only entries that name a variable carry the value fields; the first entry must be read-only.
    for (const json& e : m["entries"])
        if (e.contains("variable")) expect_fields(e);
    EXPECT_EQ(m["entries"][0]["writable"], false);
}

TEST(DdtoolCli, UploadPageAndMachineForm) {
    TempDir dir;
    ToolResult json_form = run_tool({"upload", "-o", dir.path() + "/a.json", "--json"});
    ASSERT_EQ(json_form.status, 0) << json_form.err;
    json doc = json::parse(json_form.out);
    EXPECT_EQ(doc["device"]["manufacturer_id"], 0x11);
    EXPECT_EQ(doc["file"], dir.path() + "/a.json");
    EXPECT_GT(doc["upload"]["transactions"].get<int>(), 10);
    EXPECT_GT(doc["upload"]["estimated_seconds_at_1200_bit_s"].get<double>(), 1.0);
    ASSERT_FALSE(doc["values"].empty());
    EXPECT_EQ(doc["values"][0]["unit"], "°C");

    // a folder gets a file named after the tag and the time, and the page says which
    ToolResult page = run_tool({"upload", "-o", dir.path()});
    ASSERT_EQ(page.status, 0) << page.err;
    auto at = page.out.find("saved to  " + dir.path() + "/");
    ASSERT_NE(at, std::string::npos) << page.out;
    // The offset of 10 skips "saved to" and its two spaces, leaving the path up to the end of the
    // line.
    std::string saved = page.out.substr(at + 10, page.out.find('\n', at) - at - 10);
    EXPECT_TRUE(std::filesystem::is_regular_file(saved)) << saved;

    // the output path is checked before the upload, and nothing is written
    ToolResult bad = run_tool({"upload", "-o", dir.path() + "/missing/x.json"});
    // Failure, an error prefixed with "upload: ", and no page on standard output.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("upload: "), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
}

// Runs a shell snippet and gives what it printed.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        // Reads in 4096-byte chunks until fread gives 0. If popen fails, the result is empty.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(DdtoolCli, BashCompletionOffersCommandsNamesAndEnumerationTexts) {
    ToolResult bash = run_tool({"completion", "bash"});
    ASSERT_EQ(bash.status, 0) << bash.err;
    TempDir dir;
    const std::string script = dir.path() + "/ddtool.bash";
    std::ofstream(script) << bash.out;
    struct Completion {
        std::string words;  // COMP_WORDS
        int cword;
        std::string reply;  // contained in the replies, one per line
        std::string absent = {};  // in none of the replies
    };
    // cword indexes COMP_WORDS. In "ddtool write parTemperatureUnit = ''", the words are ddtool,
    // write, parTemperatureUnit, = and '', so the empty word is 4.
    const Completion cases[] = {
        {"ddtool inf", 1, "info\n"},
        {"ddtool read parTemperatureUn", 2, "parTemperatureUnit\n"},
        {"ddtool --lang fr menu Main_M", 4, "Main_MENU\n"},
        {"ddtool write parTemperatureUnit = ''", 4, "°C\n°F\nK\n"},
        {"ddtool write parCalibrationSelect = ele", 4, "element\\ #3\n"},
        {"ddtool run set_element_C", 2, "set_element_CS_3\n"},
        {"ddtool items --k", 2, "--kind\n"},
        // the names a person uses; the host's inner ones only when asked for
        {"ddtool read ''", 2, "parTemperature3\n", "varIdx"},
        {"ddtool read ''", 2, "parTemperatureUnit\n", "__DDC__"},
        {"ddtool write par", 2, "parProtectCode=\n", "Dummy"},
        {"ddtool read __DDC__DynA", 2, "__DDC__DynAvailTime\n"},
        {"ddtool read varIdx1", 2, "varIdx16\n"},
        {"ddtool sim s", 2, "set\nshow\nserve\n", "reset"},
    };
    for (const Completion& c : cases) {
        SCOPED_TRACE(c.words);
        // Sources the script, sets the words as bash would, calls _ddtool, and prints each reply
        // on its own line, with errors merged in.
        const std::string out = shell("bash -c 'source " + script + "; COMP_WORDS=(" + c.words + "); COMP_CWORD=" +
                                      std::to_string(c.cword) + "; _ddtool; printf \"%s\\n\" \"${COMPREPLY[@]}\"' 2>&1");
        EXPECT_NE(out.find(c.reply), std::string::npos) << out;
        if (!c.absent.empty()) {
            EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
        }
    }
    ToolResult zsh = run_tool({"completion", "zsh"});
    ASSERT_EQ(zsh.status, 0) << zsh.err;
    // rfind at position 0 is a starts-with check.
    EXPECT_EQ(zsh.out.rfind("#compdef ddtool\n", 0), 0u);
    EXPECT_NE(zsh.out.find("    parTemperatureUnit $'°C\\n°F\\nK'\n"), std::string::npos) << zsh.out.substr(0, 400);
    EXPECT_NE(zsh.out.find("    read) compadd -a variables || compadd -a variables_inner ;;\n"), std::string::npos);
    EXPECT_NE(zsh.out.find("    sim) compadd reset set show serve ;;\n"), std::string::npos);
    // An installed copy is autoloaded from fpath: it completes at once instead of only declaring.
    EXPECT_NE(zsh.out.find("loadautofunc ]]; then _ddtool \"$@\""), std::string::npos);
}

TEST(DdtoolCli, ManualPageComesFromTheSameDeclarations) {
    TempDir dir;
    ToolResult man = run_tool({"man", "-o", dir.path() + "/ddtool.1"});
    ASSERT_EQ(man.status, 0) << man.err;
    std::ifstream in(dir.path() + "/ddtool.1");
    std::stringstream page;
    page << in.rdbuf();
    EXPECT_EQ(page.str().rfind(".TH DDTOOL 1 ", 0), 0u);
    for (const char* part : {".SH EXIT STATUS\n", ".SS \"upload [\\-o FILE] [\\-\\-partial]\"\n", ".B \\-o, \\-\\-output FILE\n",
                             ".SS \"units ", ".B NO_COLOR\n"})
        EXPECT_NE(page.str().find(part), std::string::npos) << part;
    // Without -o the page goes to standard output, and it must match the file byte for byte.
    EXPECT_EQ(run_tool({"man"}).out, page.str());
}

// The refused write's error is coloured on a terminal, plain with NO_COLOR set, and plain when the
// output is not a terminal.
TEST(DdtoolCli, ColourOnlyOnATerminalAndNeverWithNoColor) {
    const std::vector<std::string> refused{"write", "parTemperatureUnit=K"};
    ToolResult terminal = run_tool_on_terminal(refused);
    EXPECT_EQ(terminal.status, 1);
    EXPECT_NE(terminal.out.find("\033[1;31mddtool: write: cannot write parTemperatureUnit"), std::string::npos)
        << terminal.out;
    ToolResult no_color = run_tool_on_terminal(refused, {{"NO_COLOR", "1"}});
    EXPECT_EQ(no_color.status, 1);
    EXPECT_NE(no_color.out.find("ddtool: write: cannot write"), std::string::npos) << no_color.out;
    EXPECT_EQ(no_color.out.find('\033'), std::string::npos) << no_color.out;
    ToolResult file = run_tool(refused);
    EXPECT_EQ(file.err.find('\033'), std::string::npos) << file.err;

    ToolResult menu = run_tool_on_terminal({"menu", "Basic_Setup_MENU", "--offline"});
    EXPECT_NE(menu.out.find("\033[33m  [read-only]\033[0m"), std::string::npos) << menu.out;
}

// A first run into an empty folder must write exactly two records.
TEST(DdtoolCli, RegisterIsAllOrNothingAndModulesReadsOnlyRecords) {
    TempDir dir;
    const std::string reg = dir.path() + "/registry";
    ASSERT_EQ(run_tool({"register", "--registry", reg}).status, 0);
    std::vector<std::string> records;
    for (const auto& e : std::filesystem::directory_iterator(reg)) records.push_back(e.path().filename().string());
    ASSERT_EQ(records.size(), 2u);
    std::sort(records.begin(), records.end());
    // The second record cannot be written (a folder stands in its place): the first one goes too.
    for (const std::string& blocked : records) {
        SCOPED_TRACE(blocked);
        std::filesystem::remove_all(reg);
        std::filesystem::create_directories(reg + "/" + blocked);
        ToolResult r = run_tool({"register", "--registry", reg});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the folder is as it was"), std::string::npos) << r.err;
        std::size_t left = 0;
        // Only regular files are counted, because the blocking folder stays.
        for (const auto& e : std::filesystem::directory_iterator(reg)) left += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(left, 0u);
    }

    // A FIFO named like a record is skipped, not waited on; control characters are not passed on.
    std::filesystem::remove_all(reg);
    std::filesystem::create_directories(reg);
    ASSERT_EQ(mkfifo((reg + "/pipe.ini").c_str(), 0600), 0);
    // Escape sequences in a record's fields must come out as \x escapes, not as terminal control.
    std::ofstream(reg + "/evil.ini") << "Module=/x\033[31mred\nManufacturer=M\033]0;title\007\n";
    ToolResult listed = run_tool({"modules", "--registry", reg});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.err.find("skipped pipe.ini"), std::string::npos) << listed.err;
    EXPECT_EQ(listed.out.find('\033'), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("M\\x1B]0;title\\x07"), std::string::npos) << listed.out;
}

// Without --reveal-codes the device's protect code is masked and nothing goes to standard error.
// With it, the value is shown and a warning is printed.
TEST(DdtoolCli, RevealCodesIsAnExplicitOptIn) {
    ToolResult masked = run_tool({"run", "__DDC__init_download", "--device", "sim", "--json"});
    ASSERT_EQ(masked.status, 0) << masked.err;
    EXPECT_EQ(json::parse(masked.out)["values"]["parProtectCode_DEVICE"], "***");
    EXPECT_EQ(masked.err, "");

    ToolResult shown = run_tool({"run", "__DDC__init_download", "--device", "sim", "--json", "--reveal-codes"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(json::parse(shown.out)["values"]["parProtectCode_DEVICE"].contains("vt")) << shown.out;
    EXPECT_NE(shown.err.find("warning: --reveal-codes prints access codes in the clear"), std::string::npos);
}

}  // namespace
