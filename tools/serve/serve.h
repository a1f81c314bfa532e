// ddtool serve: the browser configurator over one device session.
#pragma once

#include <string>

#include "tools/cli.h"

namespace ddc::tool {

struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    bool require_token = false;
    bool stop_on_eof = false;
    int poll_ms = 2000;
};

// Declares serve's options; the runner serves until SIGINT/SIGTERM (or end of input with --stop-on-eof).
Runner define_serve(CLI::App& app, const GlobalOptions& g);

// Serves until stopped. The server links the web server library, so it lives in the helper
// ddtool-serve (serve_run.cpp); ddtool's own run_serve (serve_launch.cpp) runs the command line there.
int run_serve(const GlobalOptions& g, const ServeOptions& opts);

}  // namespace ddc::tool
