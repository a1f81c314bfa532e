// ddtool serve: the browser configurator over one device session.
#pragma once

#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

int run_serve(const GlobalOptions& g, std::vector<std::string>& args);

}  // namespace ddc::tool
