// Subcommands that talk to a device: read, write, upload, download.
#pragma once

#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

int cmd_read(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_write(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_upload(const GlobalOptions& g, std::vector<std::string>& args);
int cmd_download(const GlobalOptions& g, std::vector<std::string>& args);

}  // namespace ddc::tool
