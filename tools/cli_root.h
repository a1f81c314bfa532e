// ddtool's whole command line (global options and the subcommand rows) and its error handling,
// shared by main() (one command) and the shell (one command per line).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/cli.h"

namespace ddc::tool {

struct CommandLine {
    CLI::App app{"inspect and operate the device description module", "ddtool"};
    std::vector<std::pair<CLI::App*, Runner>> runners;
    bool version = false;
};

// Declares the global options and every subcommand on `line.app`; the runners read `g`, which must
// outlive them. With `words` (the command line a process was started with), only the subcommands
// named among them are declared: a fresh process parses one command line, and declaring every
// command costs more than running most commands. help, man and completion, which describe every
// command, declare them all.
void define_command_line(CommandLine& line, GlobalOptions& g, std::span<char* const> words = {});

// The innermost subcommand named on the command line (the app itself when none was).
const CLI::App* chosen(const CLI::App& app);
// "show", "units convert": the subcommand path as typed after "ddtool".
std::string path_of(const CLI::App* app);
// CLI11's errors, said the way the rest of ddtool says them.
std::string usage_message(const CLI::App& app, const CLI::ParseError& e);

// Runs what was parsed: --version, the chosen subcommand, or the help when none was chosen.
int run_parsed(CommandLine& line, const GlobalOptions& g);

// Runs `body`; ddtool's exceptions become one error line on standard error and their exit status.
int guarded(const std::function<int()>& body);

}  // namespace ddc::tool
