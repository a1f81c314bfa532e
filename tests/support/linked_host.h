// A reference host over the module objects linked into the test binary.
#pragma once

#include <memory>
#include <utility>

#include "runtime/reference_host.h"
#include "probe/probe_profile.h"

extern "C" std::int32_t DllGetClassObject(const ddc::host::Guid*, const ddc::host::Guid*, ddc::host::HostFactory*,
                                          void**);

namespace ddc::test {

// Created and init()-ed: every item registered, nothing computed yet. The probe's module runs with
// the probe's profile, as ddtool runs it.
inline std::unique_ptr<runtime::ReferenceHost> linked_host(runtime::DeviceProfile profile = probe::probe_profile()) {
    auto host = std::make_unique<runtime::ReferenceHost>(&DllGetClassObject, std::move(profile));
    host->init();
    return host;
}

}  // namespace ddc::test
