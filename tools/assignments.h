// NAME=VALUE as typed on the command line (write, --set): split, the name resolved (a name or a
// unique label) and the value parsed by the same typed parser for every command.
#pragma once

#include <string>
#include <vector>

#include "runtime/reference_host.h"
#include "tools/present.h"

namespace ddc::tool {

struct Assignment {
    std::string name;  // as typed: a variable's name or label
    std::string text;  // the value as typed
};

// Splits "NAME=VALUE" (UsageError naming `what` when there is no '=' or no name).
Assignment split_assignment(const std::string& typed, const std::string& what);
// The variable a typed name stands for: its name, or a unique label (in the chosen language or in
// English, case-insensitive). Unknown: UsageError with did-you-mean; ambiguous label: UsageError
// listing every variable with that label.
std::string resolve_variable(Presenter& p, const std::string& typed);
// Gives each variable its value in the host (offline values for menu, show, dump, run). A value
// the variable cannot take is a UsageError that never repeats a typed access code.
void apply_assignments(Presenter& p, const std::vector<std::string>& typed);

}  // namespace ddc::tool

namespace ddc::tool {
// --set NAME=VALUE, as often as needed.
void add_set_option(CLI::App& app, std::vector<std::string>& sets);
}  // namespace ddc::tool
