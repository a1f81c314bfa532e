// Shared pieces of the subcommands: opening the module in the reference host, --set values,
// variants as JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/reference_host.h"
#include "tools/cli.h"

namespace ddc::tool {

using Json = nlohmann::ordered_json;

// Loads the module and runs the eight Init operations; inside the shell's commands that use the
// device, the shell's kept host instead (device.h, KeptDevice).
std::shared_ptr<runtime::ReferenceHost> open_host(const GlobalOptions& g);
// Says on standard error why the module's access-code settings are unusable, when they are
// (the module's DdcSettingsProblem entry; the message names the file and the line).
void warn_settings_problem(const runtime::ReferenceHost& host);

// "NAME=VALUE": integers become Long, numbers with a point Double, anything else a String.
std::pair<std::string, host::Variant> parse_assignment(const std::string& text);
// Applies --set assignments, refusing unknown variables with a suggestion.
void apply_sets(runtime::ReferenceHost& host, const std::vector<std::pair<std::string, host::Variant>>& sets);

Json variant_json(const host::Variant& v);
Json ref_json(const host::ItemRef* ref);  // {"name":..., "kind":...} or null
Json text_or_null(bool has, const host::Str& s);

}  // namespace ddc::tool
