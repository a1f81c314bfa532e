// ddtool's command-line frame: global options, subcommands, errors.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}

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

// Exit statuses, as `ddtool --help` lists them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // something asked for was not done (or a comparison differs)
inline constexpr int kExitUsage = 2;   // the command line was wrong

struct GlobalOptions {
    std::string module_path;            // --module PATH (default: the built module)
    std::string lang = "en";            // --lang en|fr|de|ja
    std::optional<std::string> device;  // --device NAME (sim); subcommands choose their default
    std::optional<std::string> capture; // --capture FILE.pcap: the device's traffic, saved at the end
    std::optional<int> address;         // --address N: the device's polling address
    bool json = false;                  // --json
};

// What a subcommand does once the command line is parsed.
using Runner = std::function<int()>;

struct Subcommand {
    std::string_view name;
    std::string_view usage;    // arguments after the name
    std::string_view summary;  // one line
    // Declares the subcommand's options and operands on `app` and gives what runs with them.
    Runner (*define)(CLI::App& app, const GlobalOptions& g);
    std::string_view details = {};  // what `ddtool help <command>` adds after the options
};

// The subcommand table (subcommands.cpp).
const std::vector<Subcommand>& subcommands();

// "did you mean" for a misspelled name among `candidates`: every candidate at the smallest edit
// distance (case-insensitive), when that distance is small for the word's length.
std::vector<std::string> closest(std::string_view wrong, const std::vector<std::string>& candidates);
// "; did you mean 'a' or 'b'?" or "".
std::string did_you_mean(std::string_view wrong, const std::vector<std::string>& candidates);

// ASCII letters in lower case (names are ASCII; labels keep their other characters).
std::string lower_ascii(std::string s);

// A piece of user input quoted in a message: at most a short excerpt, control characters escaped.
std::string excerpt(std::string_view input);

}  // namespace ddc::tool
