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
// A command that has its process to itself exits when it is done: with this set, the hosts it opens
// are left to the end of the process instead of being released item by item (a tenth of a fresh
// `ddtool info`). Commands that live long or open hosts over and over (serve, shell, fleet) leave
// it unset.
void keep_hosts_until_exit(bool on);
// Says on standard error why the module's access-code settings are unusable, when they are
// (the module's DdcSettingsProblem entry; the message names the file and the line).
void warn_settings_problem(const runtime::ReferenceHost& host);
// Why the module's access-code settings are unusable (file and line); nullopt when they are usable.
std::optional<std::string> settings_problem(const runtime::ReferenceHost& host);

Json variant_json(const host::Variant& v);
Json ref_json(const host::ItemRef* ref);  // {"name":..., "kind":...} or null
Json text_or_null(bool has, const host::Str& s);

}  // namespace ddc::tool
