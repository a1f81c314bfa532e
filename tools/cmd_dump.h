#pragma once

#include "tools/cli.h"
#include "tools/host_session.h"

namespace ddc::tool {

int cmd_dump(const GlobalOptions& g, std::vector<std::string>& args);
// The whole dump document for a host that has been init()-ed and given its values.
Json dump_document(runtime::ReferenceHost& host);

}  // namespace ddc::tool
