// ddtool info, items, show: the module's identity, its registered names, and one item's attributes.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_info(CLI::App& app, const GlobalOptions& g);
Runner define_items(CLI::App& app, const GlobalOptions& g);
Runner define_show(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
