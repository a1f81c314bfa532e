// ddtool's command-line frame: global options, subcommands, errors.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ddc::tool {

// A mistake in what the user typed: reported as one line, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure while doing what was asked: one line, exit status 1.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    std::string module_path;            // --module PATH (default: the built module)
    std::string lang = "en";            // --lang en|fr|de|ja
    std::optional<std::string> device;  // --device NAME (sim); subcommands choose their default
    bool json = false;                  // --json
    bool help = false;                  // -h / --help
};

using SubcommandFn = int (*)(const GlobalOptions&, std::vector<std::string>& args);

struct Subcommand {
    std::string_view name;
    std::string_view usage;    // arguments after the name
    std::string_view summary;  // one line
    SubcommandFn run;
    std::string_view details = {};  // what `ddtool <command> --help` adds: options, defaults, exit status
};

// The subcommand table (subcommands.cpp).
const std::vector<Subcommand>& subcommands();

// Helpers for subcommands parsing their own arguments.
// Takes "--name VALUE" or "--name=VALUE" at args[i]; advances i past what it consumed.
std::optional<std::string> take_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name);
// "did you mean" for a misspelled name among `candidates` (empty when nothing is close).
std::string suggest(std::string_view wrong, const std::vector<std::string>& candidates);

}  // namespace ddc::tool
