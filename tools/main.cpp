// ddtool: inspect and operate the device description module, the reference host and the simulator.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/variant.h"
#include "runtime/module_library.h"
#include "tools/cli.h"
#include "tools/cli_docs.h"
#include "tools/colour.h"

namespace ddc::tool {

namespace {

std::string default_lang() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v == nullptr || *v == '\0') continue;
        std::string s(v);
        for (const char* l : {"fr", "de", "ja", "en"})
            if (s.rfind(l, 0) == 0) return l;
        return "en";
    }
    return "en";
}

// The innermost subcommand named on the command line (the app itself when none was).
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

// "show", "units convert": the subcommand path as typed after "ddtool".
std::string path_of(const CLI::App* app) {
    std::string path;
    for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent())
        path = app->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// CLI11's errors, said the way the rest of ddtool says them.
std::string usage_message(const CLI::App& app, const CLI::ParseError& e) {
    const CLI::App* at = chosen(app);
    const std::string where = at == &app ? "" : path_of(at) + ": ";
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        std::vector<std::string> extra = app.remaining(true);
        const std::string first = extra.empty() ? std::string() : extra.front();
        std::vector<std::string> commands;
        for (const CLI::App* sub : at->get_subcommands({})) commands.push_back(sub->get_name());
        if (!commands.empty() && !first.empty() && first[0] != '-') {
            const std::string what = did_you_mean(first, commands);
            return where + (at == &app || !what.empty() ? "unknown command '" : "unknown argument '") + excerpt(first) +
                   "'" + what;
        }
        if (!first.empty() && first[0] == '-') {
            std::vector<std::string> names;
            for (const CLI::App* a = at; a != nullptr; a = a->get_parent())
                for (const CLI::Option* o : a->get_options())
                    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
            const std::string bare = first.substr(0, first.find('='));
            return where + "unknown option '" + excerpt(first) + "'" + did_you_mean(bare, names);
        }
        return where + "unknown argument '" + excerpt(first) + "'";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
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

}  // namespace

}  // namespace ddc::tool

int main(int argc, char** argv) {
    using namespace ddc::tool;
    GlobalOptions g;
    g.lang = default_lang();
#ifdef DDC_DEFAULT_MODULE
    g.module_path = DDC_DEFAULT_MODULE;
#endif
    if (const char* m = std::getenv("DDTOOL_MODULE"); m && *m) g.module_path = m;

    CLI::App app("inspect and operate the device description module", "ddtool");
    std::vector<std::pair<CLI::App*, Runner>> runners;
    bool version = false;
    try {
        define_globals(app, g, version);
        for (const Subcommand& s : subcommands()) {
            CLI::App* sub = app.add_subcommand(std::string(s.name), std::string(s.summary));
            runners.emplace_back(sub, s.define(*sub, g));
        }
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            std::cout << help_text(*chosen(app));
            return kExitOk;
        } catch (const CLI::ParseError& e) {
            throw UsageError(usage_message(app, e));
        }
        if (version) {
            std::cout << version_text(g);
            return kExitOk;
        }
        for (auto& [sub, run] : runners)
            if (sub->parsed()) return run();
        std::cerr << help_text(app);
        return kExitUsage;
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
