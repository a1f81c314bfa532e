// Shared pieces of the subcommands: opening the module in the reference host, --set values,
// variants as JSON.
#pragma once

#include <memory>
#include <optional>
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
// Why the module's access-code settings are unusable (file and line); nullopt when they are usable.
std::optional<std::string> settings_problem(const runtime::ReferenceHost& host);

Json variant_json(const host::Variant& v);
Json ref_json(const host::ItemRef* ref);  // {"name":..., "kind":...} or null
Json text_or_null(bool has, const host::Str& s);

}  // namespace ddc::tool
