// ddtool compare: which settings differ between two data sets, or a data set and the device.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_compare(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
