// A simulated probe's state file that cannot be opened, as told to a person.
#pragma once

#include <filesystem>
#include <string>

#include "simulator/probe_state.h"

namespace ddc::tool {

// The reason, and for a damaged file the way out ('ddtool sim reset --state FILE', which does not
// read it).
std::string state_error_text(const sim::StateError& e, const std::filesystem::path& path);

}  // namespace ddc::tool
