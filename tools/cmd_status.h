// ddtool status: what a technician asks first about a running probe (identity, errors, averages,
// level and which elements sit in the liquid).
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_status(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
