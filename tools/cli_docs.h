// What ddtool says about itself: global options, help, version, the man page.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

// The options every subcommand takes, before or after the subcommand's name.
void define_globals(CLI::App& app, GlobalOptions& g, bool& version);

// Marks an operand required and remembers what to say when it is missing.
CLI::Option* require_operand(CLI::Option* operand, std::string hint);
// The hint of the first required operand of `app` that was not given ("" when none).
std::string missing_operand_hint(const CLI::App& app);

// `ddtool --help` for the app itself, `ddtool help CMD` for a subcommand (nested ones too).
std::string help_text(const CLI::App& app);
// The subcommands grouped by what a person sets out to do (look, change, transfer, links, servers,
// the module), each command once, in the order `ddtool --help` lists them.
std::vector<std::pair<std::string, std::vector<const Subcommand*>>> commands_by_task();
std::string version_text(const GlobalOptions& g);
// The manual page in roff, from the same declarations as the help.
std::string man_page(const CLI::App& root);

// The subcommand of `app` with that name, or null.
const CLI::App* subcommand_named(const CLI::App& app, const std::string& name);
// The root app of a subcommand.
const CLI::App& root_of(const CLI::App& app);

}  // namespace ddc::tool
