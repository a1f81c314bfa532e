// The table of ddtool's subcommands, in the order `ddtool --help` lists them.
#include "tools/cli.h"
#include "tools/cmd_compare.h"
#include "tools/cmd_device.h"
#include "tools/cmd_docs.h"
#include "tools/cmd_fleet.h"
#include "tools/cmd_dump.h"
#include "tools/cmd_info.h"
#include "tools/cmd_menu.h"
#include "tools/cmd_registry.h"
#include "tools/cmd_run.h"
#include "tools/cmd_scan.h"
#include "tools/cmd_shell.h"
#include "tools/cmd_sim.h"
#include "tools/cmd_status.h"
#include "tools/cmd_units.h"
#include "tools/cmd_unlock.h"
#include "tools/serve/serve.h"

namespace ddc::tool {

// The table is built once, on the first call, as a function-local static; C++ runs that
// initialization only once even when threads reach it together, and every later call returns the
// same object, so references into it stay valid until the program ends.
const std::vector<Subcommand>& subcommands() {
    // Designated initializers must follow the order in which Subcommand declares its fields; a
    // field left out, as details is on info, items or dump, takes its default. Each details text
    // is a run of lines that each end in a newline, while usage and summary are single lines. Each
    // define names a function declared in the headers included above.
    static const std::vector<Subcommand> table{
        {.name = "info", .usage = "[--json]", .summary = "the module's identity, version block and standard menus",
         .define = define_info},
        {.name = "items", .usage = "[--kind KIND] [--json]", .summary = "registered item names, by kind",
         .define = define_items},
        {.name = "show", .usage = "ITEM [--set NAME=VALUE ...] [--json]", .summary = "one item's computed attributes",
         .define = define_show},
        {.name = "menu", .usage = "[NAME] [--offline] [--from FILE] [--names] [--list] [--set NAME=VALUE ...] [--json]",
         .summary = "a menu tree with labels, values and units (default Main_MENU, or Main_MENU_OFFLINE offline)",
         .define = define_menu,
         .details = "Online (the default) the values come from the device (--device, default sim); offline from\n"
                    "the host, where --set gives them. Variables that are not valid now are left out, as are\n"
                    "entries that resolve to nothing; [read-only] marks what cannot be edited now.\n"},
        {.name = "read", .usage = "NAME... [--json]",
         .summary = "read variables from the device and show them with their units", .define = define_read,
         .details = "A NAME is a variable's name or its label (when the label is unique). What could be read is\n"
                    "shown even when another name fails; then the exit status is 1.\n"},
        {.name = "write", .usage = "NAME=VALUE... [--json]",
         .summary = "write variables to the device, in order (enumeration texts or numbers, as shown)",
         .define = define_write,
         .details = "Writes run in the order given, so an access code written first opens the writes after it.\n"
                    "NAME may be a unique label. A unit variable also takes the unit spellings 'units' takes\n"
                    "(degF, °F or the unit's code). A refused write (handling, validity, range, enumeration)\n"
                    "stops with exit status 1; the writes before it stay applied and are listed.\n"},
        {.name = "upload", .usage = "[-o FILE] [--partial]",
         .summary = "read the device's data set (the up/download list), save it and summarise the device",
         .define = define_upload,
         .details = "Without --json: a short page (identity, primary values, transfer summary) and the data set\n"
                    "saved to FILE (default: a file named after the device's tag and the time, in the current\n"
                    "folder). With --json: the machine form on standard output (the data set itself when no\n"
                    "-o is given). A progress bar shows on a terminal. When some value cannot be read no data\n"
                    "set is written and the exit status is 1; --partial saves the rest, marked incomplete.\n"},
        {.name = "download", .usage = "FILE [--verify] [--allow-incomplete]",
         .summary = "write a data set saved by upload into the device",
         .define = define_download,
         .details = "Settings the file holds but the list never writes (read-only there) and the device holds\n"
                    "differently are listed as not restored. --verify reads back every value written. Exit\n"
                    "status 1 when the download stopped, left a value unwritten, did not restore a setting or\n"
                    "a read-back differs. A data set marked incomplete is refused unless --allow-incomplete.\n"},
        {.name = "status", .usage = "[--json]",
         .summary = "the probe at a glance: identity, status and errors in words, averages, level, elements",
         .define = define_status,
         .details = "Reads tag, device id, device status, present and previous error, the liquid and gas\n"
                    "averages, the measured distance (the liquid level) and the water level, then a table of\n"
                    "the elements with their position, temperature and whether they are in the liquid. On a\n"
                    "terminal a small drawing of the tank follows. Exit status 1 when a value could not be read.\n"},
        {.name = "compare", .usage = "A B | A --device sim [--all] [--json]",
         .summary = "the settings that differ between two data sets, or a data set and the device",
         .define = define_compare,
         .details = "One row per differing entry: label, name and both values with their units. Only settings\n"
                    "are compared unless --all adds the readings (what the up/download list marks read-only).\n"
                    "Exit status 0 when they are equal, 1 when they differ.\n"},
        {.name = "print", .usage = "FILE [--names] [--json]",
         .summary = "a saved data set as the offline menu tree, with labels, values and units",
         .define = define_print,
         .details = "The same tree as  menu --offline --from FILE ; the header says which device the file came\n"
                    "from and when.\n"},
        {.name = "unlock", .usage = "[--json]",
         .summary = "enter the protect code (not echoed) and say which access level is in force",
         .define = define_unlock,
         .details = "On a terminal the code is asked for without echo; otherwise one line is read from standard\n"
                    "input (echo 862 | ddtool unlock). The code is never shown; the answer is the level in\n"
                    "force: locked, first level or second level. Exit status 1 when it stays locked.\n"},
        {.name = "units", .usage = "[--json] | convert VALUE FROM TO",
         .summary = "the module's unit table (factors and offsets from the base unit), or one conversion",
         .define = define_units,
         .details = "The table comes from the module's own unit-table method. A row reads: value in the unit =\n"
                    "(value in the base unit + offset) * factor; only units of one quantity convert. Units are\n"
                    "named as the table writes them; m3/s, F or degF may stand for m³/s and °F.\n"},
        {.name = "register", .usage = "[PATH] [--registry DIR]",
         .summary = "record a module in the host's registry folder (its own DllRegisterServer)",
         .define = define_register,
         .details = "The registry folder is --registry DIR, else $DDTOOL_REGISTRY, else\n"
                    "$XDG_DATA_HOME/ddtool/registry, else ~/.local/share/ddtool/registry. PATH defaults to --module.\n"
                    "When the module cannot record every class, what it did record is removed again.\n"},
        {.name = "unregister", .usage = "[PATH] [--registry DIR]",
         .summary = "remove a module's records from the registry folder", .define = define_unregister},
        {.name = "modules", .usage = "[--registry DIR] [--json]",
         .summary = "list the registered modules: maker, device, version, file", .define = define_modules},
        {.name = "dump", .usage = "[--json] [--set NAME=VALUE ...] [--device sim]",
         .summary = "load the module, register and compute every item once (on the device's values with --device), "
                    "print the result",
         .define = define_dump},
        {.name = "run",
         .usage = "METHOD [--trace] [--reveal-codes] [--json] [--set NAME=VALUE ...] [--in-abort] [--abort-on N[,N]] "
                  "[--abort-methods NAME[,NAME]] [--device sim]",
         .summary = "run one method body (without a device unless --device is given) and show its host calls",
         .define = define_run,
         .details = "Access codes stay masked (***) unless --reveal-codes is given, which is meant for an\n"
                    "engineer's own bench and warns on standard error. It shows the codes' values in the trace's\n"
                    "calls and in the values list the run left.\n"},
        {.name = "scan", .usage = "[--addresses 0-63]",
         .summary = "poll with command 0 and list every answering device's identity (any HART device)",
         .define = define_scan},
        {.name = "identify", .usage = "[--address N]",
         .summary = "a device's universal data (commands 0-3, 12, 13, 15, 16, 20, 48), decoded without a module",
         .define = define_identify},
        {.name = "sim", .usage = "reset | set fault=LIST | show | serve [--listen HOST:PORT] [--udp] [--serial TTY] [--idle SECONDS] [--state FILE]",
         .summary = "the persistent simulated probe: reset it, set practice faults, show it, serve it over HART-IP",
         .define = define_sim,
         .details = "The simulated probe (--device sim) keeps its state between invocations in\n"
                    "$XDG_STATE_HOME/ddtool/sim-probe.json (else ~/.local/state/ddtool/); --state FILE or\n"
                    "--device sim:FILE names another. 'sim serve' listens on 127.0.0.1:5094 by default, for\n"
                    "--device hartip://127.0.0.1 from other processes; it saves the state after every request\n"
                    "that changed the probe and when Ctrl-C (or SIGTERM) stops it.\n"},
        {.name = "shell", .usage = "[--device NAME]",
         .summary = "one device connection kept open; commands typed as on the command line, with history",
         .define = define_shell,
         .details = "Each line is a ddtool command without 'ddtool' (read, write, menu, upload, ...), run on the\n"
                    "same connection and host, so what one line sets the next one sees. Global options given\n"
                    "when the shell starts apply to every line. On a terminal lines are edited with history\n"
                    "($XDG_STATE_HOME/ddtool/shell-history; lines holding an access code are never kept) and\n"
                    "Tab completion; otherwise lines are read from standard input. 'exit', 'quit' or end of\n"
                    "input end it. An error is printed and the shell goes on; its exit status is that of the\n"
                    "last command run (0 when none failed last).\n"},
        {.name = "help", .usage = "[COMMAND [SUBCOMMAND]]", .summary = "describe ddtool or one of its commands",
         .define = define_help},
        {.name = "completion", .usage = "bash|zsh",
         .summary = "print a shell completion script (commands, options, item names, enumeration texts)",
         .define = define_completion,
         .details = "Load it with  source <(ddtool completion bash)  or, for zsh,  source <(ddtool completion zsh).\n"
                    "Item names and enumeration texts are those of the module loaded when the script is printed.\n"},
        {.name = "man", .usage = "[-o FILE]", .summary = "print the manual page (roff) or write it to FILE",
         .define = define_man},
        {.name = "fleet", .usage = "scan|upload|diff|approve|restore|report [DEVICE] --site FILE [--all] [--verify] [--onto DEVICE] [-o FILE]",
         .summary = "a site of probes behind HART-IP gateways: find, upload, drift from approved, restore, report",
         .define = define_fleet,
         .details = "The site file (TOML) names the record ([store] url = \"sqlite:FILE\" or a postgresql:// address)\n"
                    "and the gateways ([[gateway]] name, address = \"hartip://HOST:PORT\", concurrency = N, optional\n"
                    "addresses = [\"1-15\"] and unique_ids = [\"XXXXXXXXXX-XXXXXXXXXX\"]). scan finds and identifies every\n"
                    "device behind each gateway (devices of other makes are listed and skipped); upload stores\n"
                    "each served device's data set with its figures, and a second upload after an interrupted one\n"
                    "does only what was not done; diff lists settings that differ from the approved baseline\n"
                    "(exit status 1 when any do); approve DEVICE|--all; restore DEVICE [--onto DEVICE] [--verify]\n"
                    "downloads the approved data set; report writes one HTML page (--json: the machine form).\n"
                    "Progress goes to standard error; exit status 1 when any device failed.\n"},
        {.name = "serve", .usage = "[--listen HOST:PORT] [--require-token] [--poll-ms N] [--stop-on-eof] [--device sim]",
         .summary = "the browser configurator: a device window served over HTTP (default http://127.0.0.1:8080/)",
         .define = define_serve,
         .details = "Any address but loopback asks for a random token, printed at start. Ctrl-C (or SIGTERM)\n"
                    "stops the server.\n"},
    };
    // Returned by reference, so every caller reads the one shared table and no copy is made.
    return table;
}

}  // namespace ddc::tool
