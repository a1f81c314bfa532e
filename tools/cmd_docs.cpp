/*
 * Defines the help, completion and man subcommands, which describe ddtool from its own CLI11
 * declarations rather than from a device. Each define_ function registers its operands and keeps
 * them in a shared_ptr that the returned Runner captures, so the values CLI11 fills in at parse
 * time are there when the runner runs. All three start from the root of the command tree, so they
 * cover whatever subcommands are registered. Only completion opens the module, and it carries on
 * without item names when that fails.
 */
#include "tools/cmd_docs.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "host/text.h"
#include "support/atomic_file.h"
#include "tools/cli_docs.h"
#include "tools/completion.h"
#include "tools/host_session.h"
#include "tools/item_kinds.h"
#include "tools/present.h"

namespace ddc::tool {

namespace {

// Walks down one subcommand per word, so 'help download' describes that subcommand and an empty
// path describes the root. Suggestions for an unknown word come only from the subcommands at the
// level reached.
int run_help(const CLI::App& self, const std::vector<std::string>& path) {
    const CLI::App* at = &root_of(self);
    for (const std::string& word : path) {
        const CLI::App* next = subcommand_named(*at, word);
        if (next == nullptr) {
            std::vector<std::string> names;
            for (const CLI::App* s : at->get_subcommands({})) names.push_back(s->get_name());
            throw UsageError("help: no command '" + excerpt(word) + "'" + did_you_mean(word, names));
        }
        at = next;
    }
    std::cout << help_text(*at);
    return kExitOk;
}

// Any failure to open the host or list names gives empty names, so the script is still printed.
CompletionNames module_names(const GlobalOptions& g) {
    try {
        auto host = open_host(g);
        return completion_names(*host, g.lang);
    } catch (const std::exception& e) {
        // Commands and options still complete; names need the module.
        std::cerr << "ddtool: completion without item names: " << e.what() << '\n';
    }
    return {};
}

}  // namespace

Runner define_help(CLI::App& app, const GlobalOptions&) {
    // The vector is on the heap because CLI11 writes into it at parse time, after this function
    // has returned.
    auto path = std::make_shared<std::vector<std::string>>();
    app.add_option("COMMAND", *path, "the command (and subcommand) to describe");
    return [&app, path] { return run_help(app, *path); };
}

Runner define_completion(CLI::App& app, const GlobalOptions& g) {
    auto shell = std::make_shared<std::string>();
    require_operand(app.add_option("SHELL", *shell, "bash or zsh")->check(CLI::IsMember({"bash", "zsh"})),
                    "completion: for which shell? (bash or zsh)");
    return [&app, &g, shell] {
        const CompletionNames names = module_names(g);
        const CLI::App& root = root_of(app);
        // IsMember lets only bash and zsh through, so anything that is not bash is zsh here.
        std::cout << (*shell == "bash" ? bash_completion(root, names) : zsh_completion(root, names));
        return kExitOk;
    };
}

Runner define_man(CLI::App& app, const GlobalOptions&) {
    auto out = std::make_shared<std::optional<std::string>>();
    app.add_option("-o,--output", *out, "write the page there instead of printing it")->type_name("FILE");
    return [&app, out] {
        const std::string page = man_page(root_of(app));
        // Without -o the page goes to standard output; with it, a FileError from writing becomes a
        // ToolError prefixed 'man:'.
        if (!*out) {
            std::cout << page;
            return kExitOk;
        }
        try {
            support::write_file_atomically(**out, page);
        } catch (const support::FileError& e) {
            throw ToolError(std::string("man: ") + e.what());
        }
        return kExitOk;
    };
}

}  // namespace ddc::tool
