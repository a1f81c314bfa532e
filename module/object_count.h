// Count of live module objects, for the can-unload-now entry point.
#pragma once

#include <atomic>

namespace ddc::module {

std::atomic<long>& live_objects();

// Base for the module's own classes: counts itself while alive.
struct Counted {
    Counted() { ++live_objects(); }
    ~Counted() { --live_objects(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

}  // namespace ddc::module
