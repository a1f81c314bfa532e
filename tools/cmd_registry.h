// ddtool register, unregister, modules: the host's registry folder of installed modules.
#pragma once

#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

int cmd_register(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_unregister(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_modules(const GlobalOptions& g, std::vector<std::string>& args);

// --registry DIR, else $DDTOOL_REGISTRY, else $XDG_DATA_HOME/ddtool/registry, else
// ~/.local/share/ddtool/registry.
std::string registry_dir(const std::optional<std::string>& option);

}  // namespace ddc::tool
