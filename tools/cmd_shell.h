// ddtool shell: one device connection kept open, commands typed as on the command line.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

// The shell itself links the line-editing library, so it lives in the helper ddtool-shell; ddtool's
// own run_shell (shell_launch.cpp) runs the command line there.
int run_shell(const GlobalOptions& g);

inline Runner define_shell(CLI::App&, const GlobalOptions& g) {
    return [&g] { return run_shell(g); };
}

}  // namespace ddc::tool
