// Shell completion scripts for ddtool: commands and options from its declarations, item names and
// enumeration texts from the module.
#pragma once

#include <map>
#include <string>
#include <string_view>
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

// Names of the host's and the module's inner workings (hooks, index variables, placeholders): a
// person does not type them, so completion offers them only when no other name fits what was typed.
inline bool is_internal_name(std::string_view name) {
    constexpr std::string_view dummy = "Dummy";
    return name.starts_with("__") || name.starts_with("varIdx") ||
           (name.size() >= dummy.size() && name.substr(name.size() - dummy.size()) == dummy);
}

// The names the loaded module offers, its enumeration texts in `lang`.
CompletionNames completion_names(runtime::ReferenceHost& host, const std::string& lang);

std::string bash_completion(const CLI::App& root, const CompletionNames& names);
std::string zsh_completion(const CLI::App& root, const CompletionNames& names);

}  // namespace ddc::tool
