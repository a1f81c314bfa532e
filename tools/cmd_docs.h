// ddtool help, completion, man: ddtool describing itself from its own declarations.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_help(CLI::App& app, const GlobalOptions& g);
Runner define_completion(CLI::App& app, const GlobalOptions& g);
Runner define_man(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
