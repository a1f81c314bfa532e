// ddtool scan and identify: any HART device's identity and universal data, with the host's own
// decoding (no module needed).
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_scan(CLI::App& app, const GlobalOptions& g);
Runner define_identify(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
