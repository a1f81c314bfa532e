// The table of ddtool's subcommands, in the order `ddtool --help` lists them.
#include "tools/cli.h"
#include "tools/cmd_dump.h"
#include "tools/cmd_device.h"
#include "tools/cmd_info.h"
#include "tools/cmd_menu.h"
#include "tools/cmd_registry.h"
#include "tools/cmd_units.h"
#include "tools/cmd_run.h"

namespace ddc::tool {

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table{
        {"info", "[--json]", "the module's identity, version block and standard menus", cmd_info},
        {"items", "[--kind KIND] [--json]", "registered item names, by kind", cmd_items},
        {"show", "ITEM [--set NAME=VALUE ...] [--json]", "one item's computed attributes", cmd_show},
        {"menu", "[NAME] [--offline] [--set NAME=VALUE ...] [--json]",
         "a menu tree with labels, values and units (default Main_MENU, or Main_MENU_OFFLINE offline)", cmd_menu},
        {"read", "NAME... [--json]", "read variables from the device and show them with their units", cmd_read},
        {"write", "NAME=VALUE... [--json]",
         "write variables to the device, in order (enumeration texts or numbers, as shown)", cmd_write},
        {"upload", "[-o FILE]", "read the device's data set (the up/download list) and print or save it", cmd_upload},
        {"download", "FILE", "write a data set saved by upload into the device", cmd_download},
        {"units", "[--json] | convert VALUE FROM TO",
         "the module's unit table (factors and offsets from the base unit), or one conversion", cmd_units},
        {"register", "[PATH] [--registry DIR]", "record a module in the host's registry folder (its own DllRegisterServer)",
         cmd_register},
        {"unregister", "[PATH] [--registry DIR]", "remove a module's records from the registry folder", cmd_unregister},
        {"modules", "[--registry DIR] [--json]", "list the registered modules: maker, device, version, file", cmd_modules},
        {"dump", "[--json] [--set NAME=VALUE ...]",
         "load the module, register and compute every item once, print the result", cmd_dump},
        {"run", "METHOD [--trace] [--json] [--set NAME=VALUE ...] [--in-abort] [--abort-on N[,N]] [--abort-methods NAME[,NAME]]",
         "run one method body without a device and show every call it made on the host", cmd_run},
    };
    return table;
}

}  // namespace ddc::tool
