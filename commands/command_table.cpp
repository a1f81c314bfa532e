// The command table of the module front: one entry per catalogue row.
#include "catalogue_base/table_helpers.h"
#include "commands/command_builder.h"
#include "commands/command_catalogue.h"
#include "commands/command_table.h"

namespace ddc::module {

namespace {

constexpr auto kTable = builder_table<CommandEntry, commands::kCommands, &commands::build_command>();

}  // namespace

Table<CommandEntry> command_table() { return table_of<kTable>(); }

}  // namespace ddc::module
