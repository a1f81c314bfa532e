// The one command builder: fills a host Command from its catalogue row.
#pragma once

#include "commands/command_model.h"
#include "module/tables.h"

namespace ddc::module::cmd {

void build_command(const Host& host, Command& command, const CommandRow& row);

}  // namespace ddc::module::cmd
