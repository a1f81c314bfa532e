/*
 * Declares the options of ddtool fleet and, once CLI11 has parsed them, hands them to run_fleet.
 * ACTION must be one of the six listed actions, and --site is required. Nothing here ties the
 * other options to a particular action.
 */
#include "tools/cmd_fleet.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "tools/cli_docs.h"

namespace ddc::tool {

Runner define_fleet(CLI::App& app, const GlobalOptions& g) {
    // One shared FleetOptions is captured by the runner, so run_fleet sees the values CLI11 filled
    // in; max_gateways stays 0 unless given.
    auto o = std::make_shared<FleetOptions>();
    require_operand(app.add_option("ACTION", o->action, "scan, upload, diff, approve, restore or report")
                        ->check(CLI::IsMember({"scan", "upload", "diff", "approve", "restore", "report"})),
                    "fleet needs an action: scan, upload, diff, approve, restore or report");
    app.add_option("DEVICE", o->device, "the device (long address or tag) for approve, restore and diff");
    require_operand(app.add_option("--site", o->site, "the site file (TOML: [store] url, [[gateway]] name, address, concurrency)")
                        ->type_name("FILE"),
                    "fleet needs the site file: --site FILE");
    app.add_flag("--all", o->all, "approve: the latest upload of every device");
    app.add_flag("--verify", o->verify, "restore: read back every value written");
    app.add_option("--onto", o->onto, "restore: the device to write to (a replacement), default the device itself")
        ->type_name("DEVICE");
    app.add_option("-o,--output", o->output, "report: write the HTML page there (default: standard output)")->type_name("FILE");
    app.add_option("--max-gateways", o->max_gateways, "claim at most N gateways (several workers sharing one PostgreSQL record)")
        ->type_name("N");
    return [&g, o] { return run_fleet(g, *o); };
}

}  // namespace ddc::tool
