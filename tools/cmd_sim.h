// ddtool sim: the persistent simulated probe: reset, practice faults, a summary, and serving it to
// other processes over HART-IP or a serial line.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_sim(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
