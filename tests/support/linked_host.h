// A reference host over the module objects linked into the test binary.
#pragma once

#include <memory>

#include "runtime/reference_host.h"

extern "C" std::int32_t DllGetClassObject(const ddc::host::Guid*, const ddc::host::Guid*, ddc::host::HostFactory*,
                                          void**);

namespace ddc::test {

// Created and init()-ed: every item registered, nothing computed yet.
inline std::unique_ptr<runtime::ReferenceHost> linked_host() {
    auto host = std::make_unique<runtime::ReferenceHost>(&DllGetClassObject);
    host->init();
    return host;
}

}  // namespace ddc::test
