// What the host needs to know of the temperature probe beyond its descriptions (see
// runtime/device_profile.h): ddtool, the tests and the benchmarks run the probe's module with it.
#pragma once

#include "runtime/device_profile.h"

namespace ddc::probe {

runtime::DeviceProfile probe_profile();

}  // namespace ddc::probe
