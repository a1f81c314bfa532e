// ddtool unlock: enter the protect code without it showing anywhere, and learn the level in force.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_unlock(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
