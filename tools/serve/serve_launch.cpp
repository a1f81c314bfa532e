// ddtool's serve command: the configurator runs in the helper that links the web server library.
#include "tools/own_files.h"
#include "tools/serve/serve.h"

namespace ddc::tool {

int run_serve(const GlobalOptions&, const ServeOptions&) { run_in_helper("ddtool-serve"); }

}  // namespace ddc::tool
