// Subcommands that inspect the module without a device: info, items, show.
#pragma once

#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

int cmd_info(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_items(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_show(const GlobalOptions& g, std::vector<std::string>& args);

}  // namespace ddc::tool
