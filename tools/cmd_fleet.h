// ddtool fleet: a site of probes behind HART-IP gateways, its record in SQLite or PostgreSQL.
#pragma once

#include <optional>
#include <string>

#include "tools/cli.h"

namespace ddc::tool {

struct FleetOptions {
    std::string action;                  // scan, upload, diff, approve, restore, report
    std::optional<std::string> device;   // approve, restore, diff: a long address or a tag
    std::string site;                    // --site FILE
    bool all = false;                    // approve --all
    bool verify = false;                 // restore --verify
    std::optional<std::string> onto;     // restore --onto DEVICE
    std::optional<std::string> output;   // report -o FILE
    std::size_t max_gateways = 0;        // --max-gateways N
};

Runner define_fleet(CLI::App& app, const GlobalOptions& g);

// The site's work links SQLite, PostgreSQL's client and the TOML reader, so it lives in the helper
// ddtool-fleet (tools/fleet/); ddtool's own run_fleet (fleet_launch.cpp) runs the command line there.
int run_fleet(const GlobalOptions& g, const FleetOptions& o);

}  // namespace ddc::tool
