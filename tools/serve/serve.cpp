// ddtool serve's options, known to every ddtool for help, completion and usage errors.
#include "tools/serve/serve.h"

#include <memory>

#include <CLI/CLI.hpp>

namespace ddc::tool {

Runner define_serve(CLI::App& app, const GlobalOptions& g) {
    // The options live in a shared_ptr, so the parsed values stay alive in the returned runner
    // after this returns.
    auto o = std::make_shared<ServeOptions>();
    app.add_option("--listen", o->listen, "where to listen, HOST:PORT (port 0 takes a free port)")->capture_default_str();
    app.add_flag("--require-token", o->require_token, "ask for the token on loopback too");
    // The parser refuses values outside 200 to 600000 ms before the runner is ever called.
    app.add_option("--poll-ms", o->poll_ms, "how often live values are read from the device, in milliseconds")
        ->check(CLI::Range(200, 600000))
        ->capture_default_str();
    app.add_flag("--stop-on-eof", o->stop_on_eof, "stop when standard input ends (for a supervising program or test)");
    // g is captured by reference and must outlive the runner.
    return [&g, o] { return run_serve(g, *o); };
}

}  // namespace ddc::tool
