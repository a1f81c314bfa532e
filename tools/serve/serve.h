// ddtool serve: the browser configurator over one device session.
#pragma once

#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

// Declares serve's options; the runner serves until SIGINT/SIGTERM (or end of input with --stop-on-eof).
Runner define_serve(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
