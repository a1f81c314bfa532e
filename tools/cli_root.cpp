// ddtool's command line: the root app, running what was parsed, and the errors said as ddtool says them.
#include "tools/cli_root.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <set>

#include "host/variant.h"
#include "runtime/module_library.h"
#include "tools/cli_docs.h"
#include "tools/colour.h"
#include "probe/probe_profile.h"
#include "tools/shell_line.h"

namespace ddc::tool {

// Declares subcommands and pairs each one's runner with its app. Unless the words are empty or
// name help, man or completion, only subcommands whose names appear among the words are declared,
// so the other define calls are skipped.
void define_command_line(CommandLine& line, GlobalOptions& g, std::span<char* const> words) {
    define_globals(line.app, g, line.version);
    line.app.add_option("--capture", g.capture,
                        "record the device's traffic as a capture file (HART-IP; serial and simulated links as "
                        "HART-IP pass-through)")
        ->type_name("FILE.pcap");
    auto named = [&](std::string_view name) {
        // Matches whole words only; a word merely containing a command name does not declare it.
        return std::any_of(words.begin(), words.end(), [&](const char* w) { return w != nullptr && name == w; });
    };
    const bool all = words.empty() || named("help") || named("man") || named("completion");
    for (const Subcommand& s : subcommands()) {
        if (!all && !named(s.name)) continue;
        CLI::App* sub = line.app.add_subcommand(std::string(s.name), std::string(s.summary));
        line.runners.emplace_back(sub, s.define(*sub, g));
    }
}

// Follows the first parsed subcommand at each level down to the deepest, so an error is reported
// against the innermost command reached.
const CLI::App* chosen(const CLI::App& app) {
    const CLI::App* at = &app;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const CLI::App* sub : at->get_subcommands()) {
            at = sub;
            deeper = true;
            break;
        }
    }
    return at;
}

std::string path_of(const CLI::App* app) {
    std::string path;
    for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent())
        path = app->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

std::string usage_message(const CLI::App& app, const CLI::ParseError& e) {
    const CLI::App* at = chosen(app);
    const std::string where = at == &app ? "" : path_of(at) + ": ";
    // What was typed after unlock may be the code itself: it is never repeated.
    if (at->get_name() == "unlock")
        return where + "unexpected arguments (not repeated: they may hold the protect code); unlock takes the code "
                       "when asked, or on standard input";
    // The first leftover word decides the message. A word without a dash is checked against
    // command names; a dash word is checked against every long option of the chosen app and its
    // parents.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        std::vector<std::string> extra = app.remaining(true);
        const std::string first = extra.empty() ? std::string() : extra.front();
        // At the top, every command (the app declares only those the command line names).
        std::vector<std::string> commands;
        if (at == &app)
            for (const Subcommand& sub : subcommands()) commands.emplace_back(sub.name);
        else
            for (const CLI::App* sub : at->get_subcommands({})) commands.push_back(sub->get_name());
        if (!commands.empty() && !first.empty() && first[0] != '-') {
            const std::string what = did_you_mean(first, commands);
            // At the top, an unknown word is always called a command. Deeper down, it is called
            // one only when a suggestion was found.
            return where + (at == &app || !what.empty() ? "unknown command '" : "unknown argument '") + excerpt(first) +
                   "'" + what;
        }
        if (!first.empty() && first[0] == '-') {
            std::vector<std::string> names;
            for (const CLI::App* a = at; a != nullptr; a = a->get_parent())
                for (const CLI::Option* o : a->get_options())
                    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
            // Only the part before '=' is compared, so '--lnag=fr' is matched as '--lnag'.
            const std::string bare = first.substr(0, first.find('='));
            return where + "unknown option '" + excerpt(first) + "'" + did_you_mean(bare, names);
        }
        return where + "unknown argument '" + excerpt(first) + "'";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        // A stored hint is returned alone, without the command-path prefix.
        if (std::string hint = missing_operand_hint(*at); !hint.empty()) return hint;
    }
    std::string what = e.what();
    // CLI11 puts the option's name before a validator's message, which names it already.
    if (auto colon = what.find(": "); colon != std::string::npos && what.compare(colon + 2, colon, what, 0, colon) == 0)
        what.erase(0, colon + 2);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("required") != std::string::npos)
        what = what.substr(0, what.find(':')) + " needs a value";
    return where + what;
}


namespace {

// A capture keeps the frames in the clear: a command that sends or fetches an access code puts it
// in the file, which its owner should know before sharing it.
void warn_capture_holds_code(const CLI::App& sub, const GlobalOptions& g) {
    if (!g.capture) return;
    const std::vector<std::string> secrets = probe::probe_profile().secrets;
    const std::set<std::string> names(secrets.begin(), secrets.end());
    // unlock sends the code; a transfer carries the device's code with the rest.
    bool holds = sub.get_name() == "unlock" || sub.get_name() == "upload" || sub.get_name() == "download";
    for (const CLI::Option* o : sub.get_options())
        for (const std::string& given : o->results()) {
            // An option value that is_secret_line flags, or one equal to a profile secrets entry
            // ignoring ASCII case, also triggers the warning.
            if (is_secret_line(given, names)) holds = true;
            for (const std::string& s : secrets)
                if (lower_ascii(given) == lower_ascii(s)) holds = true;
        }
    if (holds)
        print_error("warning: the capture " + *g.capture +
                    " will hold an access code in the clear (it is written readable by you only; share it with care)");
}

}  // namespace

// --version returns before any runner. Otherwise the first parsed subcommand runs after the
// capture warning; with none parsed, the help goes to standard error with status 2.
int run_parsed(CommandLine& line, const GlobalOptions& g) {
    if (line.version) {
        std::cout << version_text(g);
        return kExitOk;
    }
    for (auto& [sub, run] : line.runners)
        if (sub->parsed()) {
            warn_capture_holds_code(*sub, g);
            return run();
        }
    std::cerr << help_text(line.app);
    return kExitUsage;
}

// Maps exceptions to exit statuses: UsageError to 2, and the others caught here to 1. HostError
// messages get their source prefixed. Clauses are tried in order, so the specific ones must stay
// before std::exception.
int guarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const UsageError& e) {
        print_error(e.what());
        return kExitUsage;
    } catch (const ddc::runtime::ModuleError& e) {
        print_error(e.what());
        return kExitFailed;
    } catch (const ddc::host::HostError& e) {
        print_error(e.source() + ": " + e.what());
        return kExitFailed;
    } catch (const std::exception& e) {
        print_error(e.what());
        return kExitFailed;
    }
}

}  // namespace ddc::tool
