// Subcommands that talk to a device: read and write (cmd_read_write.cpp), upload (cmd_upload.cpp),
// download (cmd_download.cpp); what they share is in device_commands.h.
#pragma once

#include "tools/cli.h"

namespace ddc::tool {

Runner define_read(CLI::App& app, const GlobalOptions& g);
Runner define_write(CLI::App& app, const GlobalOptions& g);
Runner define_upload(CLI::App& app, const GlobalOptions& g);
Runner define_download(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
