// The table of ddtool's subcommands, in the order `ddtool --help` lists them.
#include "tools/cli.h"
#include "tools/cmd_device.h"
#include "tools/cmd_dump.h"
#include "tools/cmd_info.h"
#include "tools/cmd_menu.h"
#include "tools/cmd_registry.h"
#include "tools/cmd_run.h"
#include "tools/cmd_units.h"
#include "tools/serve/serve.h"

namespace ddc::tool {

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table{
        {.name = "info", .usage = "[--json]", .summary = "the module's identity, version block and standard menus",
         .run = cmd_info},
        {.name = "items", .usage = "[--kind KIND] [--json]", .summary = "registered item names, by kind", .run = cmd_items,
         .details = "  --kind KIND   variables, commands, collections, menus, methods, relations or arrays;\n"
                    "                without it every name is listed as 'KIND NAME'\n"},
        {.name = "show", .usage = "ITEM [--set NAME=VALUE ...] [--json]", .summary = "one item's computed attributes",
         .run = cmd_show,
         .details = "  --set NAME=VALUE   give a variable a host value before the item is computed\n"
                    "  --json             the item as 'ddtool dump --json' writes it, plus value and unit variable\n"},
        {.name = "menu", .usage = "[NAME] [--offline] [--set NAME=VALUE ...] [--json]",
         .summary = "a menu tree with labels, values and units (default Main_MENU, or Main_MENU_OFFLINE offline)",
         .run = cmd_menu,
         .details = "Online (the default) the values come from the device (--device, default sim); offline from\n"
                    "the host, where --set gives them. Variables that are not valid now are left out, as are\n"
                    "entries that resolve to nothing; [read-only] marks what cannot be edited now.\n"},
        {.name = "read", .usage = "NAME... [--json]", .summary = "read variables from the device and show them with their units",
         .run = cmd_read},
        {.name = "write", .usage = "NAME=VALUE... [--json]",
         .summary = "write variables to the device, in order (enumeration texts or numbers, as shown)", .run = cmd_write,
         .details = "Writes run in the order given, so an access code written first opens the writes after it.\n"
                    "A refused write (handling, validity, range, enumeration) stops with exit status 1.\n"},
        {.name = "upload", .usage = "[-o FILE]",
         .summary = "read the device's data set (the up/download list) and print or save it", .run = cmd_upload,
         .details = "  -o, --output FILE   save the data set there instead of printing it\n"
                    "A progress bar shows on a terminal; a summary (values, transactions, wire time) goes to\n"
                    "standard error. Exit status 1 when some value could not be read.\n"},
        {.name = "download", .usage = "FILE", .summary = "write a data set saved by upload into the device",
         .run = cmd_download,
         .details = "Exit status 1 when the download stopped or left a writable value unwritten.\n"},
        {.name = "units", .usage = "[--json] | convert VALUE FROM TO",
         .summary = "the module's unit table (factors and offsets from the base unit), or one conversion",
         .run = cmd_units,
         .details = "The table comes from the module's own unit-table method. A row reads: value in the unit =\n"
                    "(value in the base unit + offset) * factor; only units of one quantity convert. Units are\n"
                    "named as the table writes them; m3/s, F or degF may stand for m³/s and °F.\n"},
        {.name = "register", .usage = "[PATH] [--registry DIR]",
         .summary = "record a module in the host's registry folder (its own DllRegisterServer)", .run = cmd_register,
         .details = "The registry folder is --registry DIR, else $DDTOOL_REGISTRY, else\n"
                    "$XDG_DATA_HOME/ddtool/registry, else ~/.local/share/ddtool/registry. PATH defaults to --module.\n"},
        {.name = "unregister", .usage = "[PATH] [--registry DIR]",
         .summary = "remove a module's records from the registry folder", .run = cmd_unregister},
        {.name = "modules", .usage = "[--registry DIR] [--json]",
         .summary = "list the registered modules: maker, device, version, file", .run = cmd_modules},
        {.name = "dump", .usage = "[--json] [--set NAME=VALUE ...] [--device sim]",
         .summary = "load the module, register and compute every item once (on the device's values with --device), print the result",
         .run = cmd_dump},
        {.name = "run",
         .usage = "METHOD [--trace] [--json] [--set NAME=VALUE ...] [--in-abort] [--abort-on N[,N]] "
                  "[--abort-methods NAME[,NAME]] [--device sim]",
         .summary = "run one method body (without a device unless --device is given) and show its host calls",
         .run = cmd_run},
        {.name = "serve", .usage = "[--listen HOST:PORT] [--require-token] [--poll-ms N] [--stop-on-eof] [--device sim]",
         .summary = "the browser configurator: a device window served over HTTP (default http://127.0.0.1:8080/)",
         .run = run_serve,
         .details = "  --listen HOST:PORT   where to listen (default 127.0.0.1:8080; port 0 takes a free port).\n"
                    "                       Any address but loopback asks for a random token, printed at start.\n"
                    "  --require-token      ask for the token on loopback too\n"
                    "  --poll-ms N          how often live values are read from the device (default 2000)\n"
                    "  --stop-on-eof        stop when standard input ends (for a supervising program or test)\n"
                    "Ctrl-C (or SIGTERM) stops the server.\n"},
    };
    return table;
}

}  // namespace ddc::tool
