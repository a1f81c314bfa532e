// ddtool shell: one device connection kept open, commands typed as on the command line.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_shell(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
