// Runs the real ddtool binary and captures what it printed and how it ended.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ddc::test {

struct ToolResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; -1 when it did not exit normally
};

// Runs ddtool with `args` in a clean environment: C locale, the built module, and the variables in
// `env` on top (an empty value removes the variable).
ToolResult run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// Runs ddtool with standard output and standard error on a pseudo-terminal (as a person sees it);
// `out` holds both, `err` stays empty.
ToolResult run_tool_on_terminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// A fresh, empty directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace ddc::test
