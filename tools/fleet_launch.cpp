// ddtool's fleet command: the site's work runs in the helper that links the record's databases.
#include "tools/cmd_fleet.h"
#include "tools/own_files.h"

namespace ddc::tool {

int run_fleet(const GlobalOptions&, const FleetOptions&) { run_in_helper("ddtool-fleet"); }

}  // namespace ddc::tool
