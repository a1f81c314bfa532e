// Data set files as the tool's commands read them: names checked against the module, warnings said.
#pragma once

#include <string>

#include "runtime/data_set.h"

namespace ddc::runtime {
class ReferenceHost;
}

namespace ddc::tool {

// Loads `file` with the module's names known (unknown entries are warned about on standard error,
// prefixed by `command`); a file that cannot be read is a ToolError naming it.
runtime::DataSet load_for(runtime::ReferenceHost& host, const std::string& file, const std::string& command);

// Puts the data set's values (and the selection they were read with) into the host, so the host's
// own presentation (labels, units, menus) applies to them. Names the module does not know are skipped.
void apply_data_set(runtime::ReferenceHost& host, const runtime::DataSet& data);

}  // namespace ddc::tool
