// Shell completion scripts for ddtool: commands and options from its declarations, item names and
// enumeration texts from the module.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::runtime {
class ReferenceHost;
}

namespace ddc::tool {

// What the module offers for completion (empty when it could not be loaded).
struct CompletionNames {
    std::vector<std::string> variables, menus, methods, items;
    std::map<std::string, std::vector<std::string>> enum_texts;  // enumerated variable -> its texts
};

// The names the loaded module offers, its enumeration texts in `lang`.
CompletionNames completion_names(runtime::ReferenceHost& host, const std::string& lang);

std::string bash_completion(const CLI::App& root, const CompletionNames& names);
std::string zsh_completion(const CLI::App& root, const CompletionNames& names);

}  // namespace ddc::tool
