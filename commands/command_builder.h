// The one command builder: fills a host Command from its catalogue row.
#pragma once

#include "catalogue_base/tables.h"
#include "commands/command_model.h"

namespace ddc::commands {

void build_command(const CommandRow& row, const module::CallContext& host, host::Command& command);

}  // namespace ddc::commands
