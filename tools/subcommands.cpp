// The table of ddtool's subcommands, in the order `ddtool --help` lists them.
#include "tools/cli.h"
#include "tools/cmd_dump.h"

namespace ddc::tool {

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table{
        {"dump", "[--json] [--set NAME=VALUE ...]",
         "load the module, register and compute every item once, print the result", cmd_dump},
    };
    return table;
}

}  // namespace ddc::tool
