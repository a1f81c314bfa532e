// The include rules of docs/architecture.md, checked against every include line of the tree. The
// table in the document is the rule: a folder's row lists the folders it may include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = DDC_SOURCE_DIR;

using Rules = std::map<std::string, std::set<std::string>>;  // folder -> folders it may include

// The backticked folder names ("`host/`") of one table cell, without the slash.
std::vector<std::string> folders_in(const std::string& cell) {
    static const std::regex folder("`([a-z_]+)/`");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), folder); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    return cells;
}

// The table under "## The parts and what each may include": "each other" adds the row's own
// folders, "everything above" every folder of the rows before it.
Rules read_rules(const std::string& document) {
    std::ifstream in(document);
    Rules rules;
    std::set<std::string> above;
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) in_section = line.find("what each may include") != std::string::npos;
        if (!in_section || line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = cells_of(line);
        if (cells.size() < 4) continue;
        const std::vector<std::string> parts = folders_in(cells.front());
        const std::string& may = cells.back();
        std::set<std::string> allowed;
        for (const std::string& f : folders_in(may)) allowed.insert(f);
        if (may.find("each other") != std::string::npos) allowed.insert(parts.begin(), parts.end());
        if (may.find("everything above") != std::string::npos) allowed.insert(above.begin(), above.end());
        for (const std::string& p : parts) {
            allowed.insert(p);
            rules[p] = allowed;
        }
        above.insert(parts.begin(), parts.end());
    }
    return rules;
}

bool is_source(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".inc";
}

// Top-level folders of the checkout that hold C++ sources (build trees and tool state aside).
std::vector<std::string> source_folders() {
    std::vector<std::string> out;
    for (const fs::directory_entry& d : fs::directory_iterator(kRoot)) {
        const std::string name = d.path().filename().string();
        if (!d.is_directory() || name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "node_modules")
            continue;
        for (const fs::directory_entry& f : fs::recursive_directory_iterator(d.path()))
            if (f.is_regular_file() && is_source(f.path())) {
                out.push_back(name);
                break;
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(IncludeRules, TheDocumentedTableHasEveryFolderAndTheKnownArrows) {
    const Rules rules = read_rules((kRoot / "docs/architecture.md").string());
    for (const std::string& folder : source_folders()) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(rules.contains(folder)) << "docs/architecture.md has no row for " << folder << "/";
    }
    // The table as read: a few arrows that must hold either way, so a misread table fails here
    // instead of passing everything.
    const struct {
        std::string from, to;
        bool allowed;
    } arrows[] = {
        {"runtime", "hart", true},       {"runtime", "simulator", false}, {"runtime", "variables", false},
        {"hart", "support", true},       {"hart", "runtime", false},      {"simulator", "variables", false},
        {"catalogue_base", "host", true}, {"catalogue_base", "module", false}, {"methods", "module", false},
        {"variables", "catalogue_base", true}, {"module", "methods", true},  {"tools", "runtime", true},
        {"probe", "runtime", true},      {"probe", "tools", false},       {"ops", "probe", true},
        {"ops", "tools", false},         {"tests", "tools", true},
    };
    for (const auto& a : arrows) {
        SCOPED_TRACE(a.from + " -> " + a.to);
        ASSERT_TRUE(rules.contains(a.from));
        EXPECT_EQ(rules.at(a.from).contains(a.to), a.allowed);
    }
}

TEST(IncludeRules, NoIncludeBreaksTheTable) {
    const Rules rules = read_rules((kRoot / "docs/architecture.md").string());
    ASSERT_FALSE(rules.empty()) << "no include table in docs/architecture.md";
    std::set<std::string> top;
    for (const fs::directory_entry& d : fs::directory_iterator(kRoot))
        if (d.is_directory()) top.insert(d.path().filename().string());
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::size_t lines = 0;
    for (const std::string& folder : source_folders()) {
        const auto rule = rules.find(folder);
        if (rule == rules.end()) continue;  // reported by the test above
        for (const fs::directory_entry& f : fs::recursive_directory_iterator(kRoot / folder)) {
            if (!f.is_regular_file() || !is_source(f.path())) continue;
            std::ifstream in(f.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                ++lines;
                const std::string target = m[1];
                const auto slash = target.find('/');
                // Without a folder, or naming no folder of the tree: a file beside the includer.
                if (slash == std::string::npos || !top.contains(target.substr(0, slash))) continue;
                const std::string to = target.substr(0, slash);
                EXPECT_TRUE(rule->second.contains(to))
                    << fs::relative(f.path(), kRoot).string() << ':' << number << " includes \"" << target << "\": "
                    << folder << "/ may not include " << to << "/ (docs/architecture.md)";
            }
        }
    }
    EXPECT_GT(lines, 500u) << "the tree was not read";
}

}  // namespace
