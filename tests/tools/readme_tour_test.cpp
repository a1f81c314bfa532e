// The README's tour, run command by command as a person would type it: every `./ddtool` line of
// the tour section in order, in one folder, against one persistent simulated probe. `sim serve`
// is started in the background (on a free port) and the "second terminal" lines talk to it. The
// `ddtool> ` lines after a command are what is typed into it (the shell).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include "tools/run_tool.h"

namespace ddc::test {
namespace {

// An indented command line of the README's tour section and what is typed into it.
struct TourLine {
    std::string command;
    std::string typed;
};

std::vector<TourLine> tour_lines() {
    std::ifstream in(std::string(DDC_DATA_DIR) + "/../README.md");
    std::vector<TourLine> lines;
    std::string line;
    bool in_tour = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) in_tour = line == "## A short tour";
        if (in_tour && line.rfind("    ./ddtool ", 0) == 0) lines.push_back({line.substr(4), ""});
        if (in_tour && line.rfind("    ddtool> ", 0) == 0 && !lines.empty()) lines.back().typed += line.substr(12) + "\n";
    }
    return lines;
}

// Words as a POSIX shell splits this simple form: blanks separate, double quotes group.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

TEST(ReadmeTour, EveryCommandWorksInTurnAgainstThePersistentProbe) {
    const std::vector<TourLine> lines = tour_lines();
    ASSERT_GT(lines.size(), 8u) << "the README's tour section was not found";
    TempDir home, cwd;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home.path()}};
    std::unique_ptr<BackgroundTool> server;
    std::string url;
    bool saw_element3 = false, saw_element5 = false;
    bool typed_any = false;
    for (const auto& [line, typed] : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> args = split_words(line);
        args.erase(args.begin());  // ./ddtool
        if (args.size() >= 2 && args[0] == "sim" && args[1] == "serve") {
            args.insert(args.end(), {"--listen", "127.0.0.1:0"});
            server = std::make_unique<BackgroundTool>(args, env);
            std::smatch m;
            const std::string announced = server->read_line();
            ASSERT_TRUE(std::regex_search(announced, m, std::regex(R"(hartip://127\.0\.0\.1:[0-9]+)"))) << announced;
            url = m.str();
            continue;
        }
        for (std::string& a : args)
            if (a == "hartip://127.0.0.1") {
                ASSERT_FALSE(url.empty()) << "a hartip line comes before sim serve";
                a = url;
            }
        ToolResult r = typed.empty() ? run_tool_in(cwd.path(), args, env) : run_tool_with_input(args, typed, env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(typed.empty() || r.err.empty()) << "every typed line works: " << r.err;
        typed_any = typed_any || !typed.empty();
        if (args[0] == "read" || (args.size() > 2 && args[2] == "read") || !typed.empty()) {
            saw_element3 = saw_element3 || r.out.find("element #3") != std::string::npos;
            saw_element5 = saw_element5 || r.out.find("element #5") != std::string::npos;
        }
    }
    EXPECT_TRUE(saw_element3) << "the calibration example's selection did not persist";
    EXPECT_TRUE(saw_element5) << "the served probe's selection did not persist";
    EXPECT_TRUE(typed_any) << "the tour types into the shell";
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->stop(SIGINT).status, 0);
}

}  // namespace
}  // namespace ddc::test
