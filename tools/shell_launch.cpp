// ddtool's shell command: the shell runs in the helper that links the line-editing library.
#include "tools/cmd_shell.h"
#include "tools/own_files.h"

namespace ddc::tool {

int run_shell(const GlobalOptions&) { run_in_helper("ddtool-shell"); }

}  // namespace ddc::tool
