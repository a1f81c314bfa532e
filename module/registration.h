// Self-registration in the host's registry folder (layout documented in host/module_records.h).
#pragma once

#include <cstdint>

namespace ddc::module {

std::int32_t register_server(const char* registry_dir);
std::int32_t unregister_server(const char* registry_dir);

}  // namespace ddc::module
