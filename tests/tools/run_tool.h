// Runs the real ddtool binary and captures what it printed and how it ended.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ddc::test {

struct ToolResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; -1 when it did not exit normally
};

// Runs ddtool with `args` in a clean environment: C locale, the built module, a fresh simulated
// probe (XDG_STATE_HOME in a temporary folder of this run), and the variables in `env` on top (an
// empty value removes the variable; XDG_STATE_HOME set there shares a probe between runs).
ToolResult run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// The same, started in the folder `cwd` (relative paths in `args` are taken from there).
ToolResult run_tool_in(const std::string& cwd, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});

// As run_tool, with `input` (when given) as standard input, a plain file rather than a terminal.
ToolResult run_tool_with_input(const std::vector<std::string>& args, const std::optional<std::string>& input,
                               const std::map<std::string, std::string>& env = {});

// ddtool running in the background (a server): started with standard input from /dev/null,
// standard output on a pipe (standard error too, with `with_errors`). The destructor ends it
// (SIGKILL) if it still runs.
class BackgroundTool {
public:
    BackgroundTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   bool with_errors = false);
    ~BackgroundTool();
    BackgroundTool(const BackgroundTool&) = delete;
    BackgroundTool& operator=(const BackgroundTool&) = delete;
    // The next line it printed (without the newline); "" when it ended or printed nothing for
    // `wait_ms`.
    std::string read_line(int wait_ms = 10000);
    // Sends `signal` and waits for the end: what it printed after the lines read, and its status.
    ToolResult stop(int signal);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    TempDir state_;
};

// Runs ddtool with standard output and standard error on a pseudo-terminal (as a person sees it);
// `out` holds both, `err` stays empty. A program silent for 10 s is ended.
ToolResult run_tool_on_terminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// The same, with a person typing: each of `keys` is typed once `prompt` has shown one more time
// than before (so the program reads it in the mode it set for its prompt). Gives up waiting for a
// prompt after 10 s and ends the program then. `pause_ms` is how long the person waits at each
// prompt but the first before typing (the program sits idle meanwhile). A Ctrl-C after a line's
// text is typed once the terminal has echoed that text.
ToolResult type_on_terminal(const std::vector<std::string>& args, const std::string& prompt,
                            const std::vector<std::string>& keys, const std::map<std::string, std::string>& env = {},
                            int pause_ms = 0);


}  // namespace ddc::test
