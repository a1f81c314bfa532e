// What the host needs to know of the temperature probe beyond its descriptions (see
// runtime/device_profile.h): ddtool hands it to the host that runs the probe's module.
#pragma once

#include "runtime/device_profile.h"

namespace ddc::probe {

runtime::DeviceProfile probe_profile();

}  // namespace ddc::probe
