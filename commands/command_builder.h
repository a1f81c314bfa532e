// The one command builder: fills a host Command from its catalogue row.
#pragma once

#include "commands/command_model.h"
#include "module/tables.h"

namespace ddc::commands {

void build_command(const CommandRow& row, const module::Host& host, host::Command& command);

}  // namespace ddc::commands
