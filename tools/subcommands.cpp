// The table of ddtool's subcommands, in the order `ddtool --help` lists them.
#include "tools/cli.h"
#include "tools/cmd_dump.h"
#include "tools/cmd_run.h"

namespace ddc::tool {

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table{
        {"dump", "[--json] [--set NAME=VALUE ...]",
         "load the module, register and compute every item once, print the result", cmd_dump},
        {"run", "METHOD [--trace] [--json] [--set NAME=VALUE ...] [--in-abort] [--abort-on N[,N]] [--abort-methods NAME[,NAME]]",
         "run one method body without a device and show every call it made on the host", cmd_run},
    };
    return table;
}

}  // namespace ddc::tool
