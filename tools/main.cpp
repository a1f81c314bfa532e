// ddtool: inspect and operate the device description module, the reference host and the simulator.
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/cli_docs.h"
#include "tools/cli_root.h"
#include "tools/host_session.h"
#include "tools/own_files.h"

namespace ddc::tool {

namespace {

// The first non-empty variable decides alone: LANG=de_DE.UTF-8 gives "de", while LC_ALL=C gives
// "en" even when LANG names French.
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

}  // namespace

}  // namespace ddc::tool

int main(int argc, char** argv) {
    using namespace ddc::tool;
    GlobalOptions g;
    g.lang = default_lang();
    g.module_path = default_module_path();
    remember_command_line(argc, argv);
    // A non-empty DDTOOL_MODULE overrides the default module path; --module can still be parsed
    // over it later.
    if (const char* m = std::getenv("DDTOOL_MODULE"); m && *m) g.module_path = m;

    CommandLine line;
    return guarded([&] {
        define_command_line(line, g, std::span<char* const>(argv, static_cast<std::size_t>(argc)));
        try {
            line.app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            std::cout << help_text(*chosen(line.app));
            return kExitOk;
        } catch (const CLI::ParseError& e) {
            throw UsageError(usage_message(line.app, e));
        }
        // The bare program gives an empty command; "fleet report" gives "fleet" as the first word.
        const std::string command = chosen(line.app) == &line.app ? std::string() : path_of(chosen(line.app));
        const std::string first = command.substr(0, command.find(' '));
        // Only serve, shell and fleet release their hosts; every other command leaves them to the
        // process's end.
        keep_hosts_until_exit(first != "serve" && first != "shell" && first != "fleet");
        return run_parsed(line, g);
    });
}
