// Where the module was loaded from: its settings (the access codes) and its records name files
// beside it.
#pragma once

#include <string>

namespace ddc::module {

// Absolute path of the file this code was loaded from, asked afresh; empty when unknown.
std::string module_file_path();

}  // namespace ddc::module
