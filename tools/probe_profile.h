// What the host needs to know of the temperature probe beyond its descriptions (see
// runtime/device_profile.h): ddtool installs it before it opens the probe's module.
#pragma once

#include "runtime/device_profile.h"

namespace ddc::tool {

runtime::DeviceProfile probe_profile();

}  // namespace ddc::tool
