// ddtool register, unregister, modules: the host's registry folder of installed modules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

Runner define_register(CLI::App& app, const GlobalOptions& g);
Runner define_unregister(CLI::App& app, const GlobalOptions& g);
Runner define_modules(CLI::App& app, const GlobalOptions& g);

// --registry DIR, else $DDTOOL_REGISTRY, else $XDG_DATA_HOME/ddtool/registry, else
// ~/.local/share/ddtool/registry.
std::string registry_dir(const std::optional<std::string>& option);

}  // namespace ddc::tool
