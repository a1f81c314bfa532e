// ddtool shell: lines split as a POSIX shell splits words, completion, the history's secrets, and
// whole sessions piped in or typed on a terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tools/cli.h"
#include "tools/run_tool.h"
#include "tools/shell_line.h"
#include "support/read_file.h"

namespace ddc::test {
namespace {

namespace fs = std::filesystem;
using tool::CompletionNames;
using tool::complete_line;
using tool::is_secret_line;
using tool::split_words;

// Counts non-overlapping matches, because each search resumes after the end of the previous match;
// for example, "aaaa" with "aa" gives 2, not 3.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Quotes group words, and $, ~, *, backticks and $( ) stay literal with nothing expanded. Inside
// double quotes a backslash escapes only ", $ and \, so \n stays two characters. A # starts a
// comment only at the start of a word, so "a#b" is one word, and a blank line gives no words.
TEST(ShellWords, SplitAsAPosixShellWithoutExpanding) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"read  parTemperature3\tparZeroAdjust ", {"read", "parTemperature3", "parZeroAdjust"}},
        {R"(write parCalibrationSelect="element #3")", {"write", "parCalibrationSelect=element #3"}},
        {R"(write 'parCalibrationSelect=element #3')", {"write", "parCalibrationSelect=element #3"}},
        {R"(write x=element\ \#3)", {"write", "x=element #3"}},
        {R"(show "a \"b\" \$HOME \\ \n")", {"show", R"(a "b" $HOME \ \n)"}},
        {R"(show '$HOME' ~ * `id` $(id))", {"show", "$HOME", "~", "*", "`id`", "$(id)"}},
        {R"(show "" '')", {"show", "", ""}},
        {"read x # a comment \"unclosed", {"read", "x"}},
        {"read a#b", {"read", "a#b"}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_words(c.line), c.words);
    }
    // Each of these lines leaves a quote open and must throw. In the last one the backslash
    // escapes the closing double quote, so the quote is never closed.
    for (const char* open : {R"(write x="element #3)", "write 'x", R"(write "a\")"}) {
        SCOPED_TRACE(open);
        EXPECT_THROW(split_words(open), tool::UsageError);
    }
}

TEST(ShellCompletion, CommandsNamesAndEnumerationTexts) {
    // The variables mix names a person types with host-internal names (__DDC__, varIdx, Dummy).
    // Those internal names should show only when no ordinary name fits the prefix.
    CompletionNames names;
    names.variables = {"parCalibrationSelect", "parCalibrationSelect_DEVICE", "parProtectCode", "parTemperature3",
                       "__DDC__abort_process", "varIdx1", "varIdx20", "Dummy"};
    names.items = {"parTemperature3", "Main_MENU", "mthReset", "DTM_HeaderDummy", "DTM_Header"};
    names.menus = {"Main_MENU", "Main_MENU_OFFLINE"};
    names.enum_texts["parCalibrationSelect"] = {"element #1", "element #2", "element #3", "reference"};
    // With an empty line the candidates come back in this list's order, not sorted.
    const std::vector<std::string> commands{"exit", "quit", "read", "run", "write", "show", "menu", "help"};
    // start is the offset in the line where the replaced word begins. For "write
    // parCalibrationSelect=el" it is 27, the length of "write " (6) plus "parCalibrationSelect="
    // (21). space says whether accepting the candidate appends a space: it is false after NAME=
    // completions, because a value must follow.
    struct Case {
        const char* before;
        std::size_t start;
        std::vector<std::string> candidates;
        bool space;
    } cases[] = {
        // subcommand prefix
        {"r", 0, {"read", "run"}, true},
        {"  wr", 2, {"write"}, true},
        {"", 0, {"exit", "quit", "read", "run", "write", "show", "menu", "help"}, true},
        {"--json", 0, {}, true},
        // item names by command
        {"read parT", 5, {"parTemperature3"}, true},
        {"read parCal", 5, {"parCalibrationSelect", "parCalibrationSelect_DEVICE"}, true},
        {"show Ma", 5, {"Main_MENU"}, true},
        {"menu Main_MENU", 5, {"Main_MENU", "Main_MENU_OFFLINE"}, true},
        {"help wr", 5, {"write"}, true},
        {"read parTemperature3 ", 21, {"parCalibrationSelect", "parCalibrationSelect_DEVICE", "parProtectCode", "parTemperature3"}, true},
        {"write parP", 6, {"parProtectCode="}, false},
        {"show Main_MENU --set parT", 21, {"parTemperature3="}, false},
        // enumeration texts after NAME=, quoted for the line
        {"write parCalibrationSelect=", 27, {"\"element #1\"", "\"element #2\"", "\"element #3\"", "reference"}, true},
        {"write parCalibrationSelect=el", 27, {"\"element #1\"", "\"element #2\"", "\"element #3\""}, true},
        {"write parCalibrationSelect=\"element #3", 27, {"\"element #3\""}, true},
        {"write parCalibrationSelect='element #", 27, {"'element #1'", "'element #2'", "'element #3'"}, true},
        {"write parCalibrationSelect=r", 27, {"reference"}, true},
        {"write parTemperature3=1", 22, {}, true},
        {"read x # parT", 0, {}, true},
        // the host's inner names only when nothing a person uses fits what was typed
        {"read __", 5, {"__DDC__abort_process"}, true},
        {"read varIdx2", 5, {"varIdx20"}, true},
        {"read v", 5, {"varIdx1", "varIdx20"}, true},
        {"read D", 5, {"Dummy"}, true},
        {"show DTM_", 5, {"DTM_Header"}, true},
        {"show DTM_HeaderD", 5, {"DTM_HeaderDummy"}, true},
        {"write Du", 6, {"Dummy="}, false},
    };
    // Enumeration texts containing a space or # come back double-quoted, or single-quoted when the
    // user opened a single quote. A # comment earlier on the line turns completion off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const tool::LineCompletion got = complete_line(c.before, commands, names);
        EXPECT_EQ(got.candidates, c.candidates);
        // start and append_space mean nothing without candidates, so they are checked only when
        // some are expected.
        if (!c.candidates.empty()) {
            EXPECT_EQ(got.start, c.start);
            EXPECT_EQ(got.append_space, c.space);
        }
    }
}

// The secret set holds both a name and a label. A line is secret when any word sets one of them,
// matched without regard to case, quoting, --set or --set= forms, or close misspellings. Every
// unlock line is secret, and so is a line that does not split. Reading a secret name without a
// value is not secret.
TEST(ShellHistory, LinesCarryingAnAccessCodeAreSecret) {
    const std::set<std::string> secrets{"parProtectCode", "Protect code"};
    struct Case {
        const char* line;
        bool secret;
    } cases[] = {
        {"write parProtectCode=862 parCalibrationSelect=\"element #3\"", true},
        {"write PARPROTECTCODE=862", true},
        {"write \"protect code=862\"", true},
        {"write 'parProtectCode'=862", true},
        {"menu --set parProtectCode=862", true},
        {"show Main_MENU --set=parProtectCode=862", true},
        {"unlock 862", true},
        {"write parProtectCode=\"862", true},  // does not split: kept out, whatever it holds
        {"unlock", true},
        {"  unlock --json", true},
        {"unlock 'open", true},
        // Mistyped or other spellings of a code's name: exactly what a person retypes with the code.
        {"write parProtctCode=862", true},
        {"write protect_code=862", true},
        {"write ProtectCod=862", true},
        {"write parPrtectCode=862", true},
        {"read parProtectCode", false},
        {"write parTemperatureUnit=degC", false},
        {"write parCalibrationSelect=\"element #3\"", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(is_secret_line(c.line, secrets), c.secret);
    }
}

// --- whole sessions ---------------------------------------------------------------------------

TEST(DdtoolShell, PipedLinesShareOneHostAndDevice) {
    // Pointing XDG_STATE_HOME at a fresh folder keeps this test's state and history apart from
    // every other run.
    TempDir home;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}};
    // The calibration selection lives in the host: a second process starts again from element #1,
    // the shell's later line sees what its earlier line chose.
    ToolResult r = run_tool_with_input({"shell"},
                                       "write parProtectCode=862 parCalibrationSelect=\"element #3\"\n"
                                       "read parCalibrationSelect\n",
                                       env);
    ASSERT_EQ(r.status, 0) << r.err;
    // Two occurrences: one from the write's report and one from the read on the next line. That
    // works only because both lines share the shell's host.
    EXPECT_EQ(count_of(r.out, "element #3"), 2u) << r.out;
    // The protect code is written but must never be echoed.
    EXPECT_EQ(r.out.find("862"), std::string::npos) << "the code is masked: " << r.out;
    // A separate process starts a new host, so it sees the default element #1 rather than the
    // shell's choice.
    ToolResult apart = run_tool({"read", "parCalibrationSelect"}, env);
    ASSERT_EQ(apart.status, 0) << apart.err;
    EXPECT_NE(apart.out.find("element #1"), std::string::npos) << apart.out;
}

TEST(DdtoolShell, AgainstSimServeTheWholeShellIsOneHartIpSession) {
    TempDir home;
    // Listening on port 0 lets the system pick a free port, which the server announces in its
    // first output line.
    BackgroundTool server({"sim", "serve", "--listen", "127.0.0.1:0", "--state", home.path() + "/probe.json"});
    std::smatch m;
    const std::string announced = server.read_line();
    ASSERT_TRUE(std::regex_search(announced, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)"))) << announced;
    const std::string url = m.str();
    // The capture is taken by the shell process itself through --capture, not by the server.
    const std::string pcap = home.path() + "/shell.pcap";
    ToolResult r = run_tool_with_input({"--device", url, "--capture", pcap, "shell"},
                                       "write parProtectCode=862 parCalibrationSelect=\"element #3\" parZeroAdjust_3=0.5\n"
                                       "read parCalibrationSelect parZeroAdjust\n"
                                       "status\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The write, the host's selection read back, and the element the zero adjustment belongs to.
    EXPECT_EQ(count_of(r.out, "element #3"), 3u) << r.out;
    EXPECT_NE(r.out.find("0.5"), std::string::npos) << r.out;
    // The server must exit with status 0 when stopped by SIGTERM.
    EXPECT_EQ(server.stop(SIGTERM).status, 0);

    // The capture holds one session initiate (message id 0) and one close (1) for all three lines.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark to read the capture";
    const std::string fields = home.path() + "/fields.txt";
    const std::string port = url.substr(url.rfind(':') + 1);
    // -d makes tshark decode that TCP port as HART-IP, and the filter keeps message type 0 only.
    // Each kept packet's message id is written on its own line.
    const std::string cmd = "tshark -r '" + pcap + "' -d tcp.port==" + port +
                            ",hart_ip -Y 'hart_ip.message_type == 0' -T fields -e hart_ip.message_id > '" + fields +
                            "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::map<std::string, int> requests;  // by message id
    std::istringstream lines(read_file(fields));
    // Tallies the packets per message id, with the id kept as text as tshark printed it.
    for (std::string id; std::getline(lines, id);) ++requests[id];
    EXPECT_EQ(requests["0"], 1);  // one session initiate
    EXPECT_EQ(requests["1"], 1);  // one close
    // Message id 3 is the pass-through traffic, and more than ten such requests over one session
    // show that every line reused it.
    EXPECT_GT(requests["3"], 10);  // the three lines' pass-through requests
}

// status is the exit status of the last line only, so an earlier failing line neither stops the
// shell nor changes the result. In the exit case the write fails with "locked" for lack of a code,
// status 0 comes from exit, and the line after exit must never run.
TEST(DdtoolShell, AnErrorLineIsReportedAndTheShellGoesOn) {
    struct Case {
        std::string script;
        int status;  // of the last line
        std::string err;
    } cases[] = {
        {"read parNoSuchThing\nread parTemperature3\n", 0, "parNoSuchThing"},
        {"read parTemperature3\nreed parTemperature3\n", 2, "unknown command 'reed'; did you mean 'read'?"},
        {"read parTemperature3\nwrite parCalibrationSelect=\"element #3\n", 2, "unterminated double quote"},
        {"read parTemperature3\nsim serve\n", 2, "'sim' does not run inside the shell"},
        {"read parTemperature3\nshell\n", 2, "'shell' does not run inside the shell"},
        {"read parTemperature3\nread --device hartip://127.0.0.1 parTemperature3\n", 2, "--device is chosen when the shell starts"},
        {"write parCalibrationSelect=\"element #3\"\nread parTemperature3\nexit\nread parNoSuchThing\n", 0, "locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // These shells run with default state because no environment is passed.
        ToolResult r = run_tool_with_input({"shell"}, c.script);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Every script contains a valid read of parTemperature3, so its output shows that the good
        // line ran despite the bad one.
        EXPECT_NE(r.out.find("parTemperature3"), std::string::npos) << "the good line ran: " << r.out;
        if (c.script.find("exit") != std::string::npos) {
            EXPECT_EQ(r.err.find("parNoSuchThing"), std::string::npos) << "nothing runs after exit: " << r.err;
        }
    }
}

// The --set value 4 applies only to the offline show line. The next read goes to the device and
// gets element #1, and help must list "exit, quit".
TEST(DdtoolShell, OfflineLinesDoNotTouchTheKeptHost) {
    // --set on an offline line is the line's own host: the device line after it reads the device.
    ToolResult r = run_tool_with_input({"shell"},
                                       "show parCalibrationSelect --set parCalibrationSelect=4\n"
                                       "read parCalibrationSelect\n"
                                       "help\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("element #1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exit, quit"), std::string::npos) << r.out;
}

TEST(DdtoolShell, TypedOnATerminalWithCompletionAndACodeFreeHistory) {
    TempDir home;
    // TERM=dumb gives the line editor a plain terminal with no escape sequences to parse.
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}, {"TERM", "dumb"}};
    // Tab completes the command and the name; the protect code line runs but is never kept.
    ToolResult r = type_on_terminal({"shell"}, "ddtool> ",
                                    {"wri\tparProtectCode=862 parCalibrationSelect=\"element #3\"\r",
                                     "rea\tparCalibrationSel\t\r", "exit\r"},
                                    env);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("access level now: first level"), std::string::npos) << r.out;
    EXPECT_GE(count_of(r.out, "element #3"), 2u) << r.out;
    // The history file lives under XDG_STATE_HOME in ddtool/shell-history.
    const std::string history = read_file(home.path() + "/ddtool/shell-history");
    EXPECT_NE(history.find("read parCalibrationSelect"), std::string::npos) << history;
    EXPECT_NE(history.find("exit"), std::string::npos) << history;
    // The whole protect-code line is left out, so neither the code nor the secret name may appear.
    EXPECT_EQ(history.find("862"), std::string::npos) << history;
    EXPECT_EQ(history.find("ProtectCode"), std::string::npos) << history;
}

}  // namespace
}  // namespace ddc::test
