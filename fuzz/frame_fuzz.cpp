// Arbitrary bytes into the frame decoder and into the simulated probe.
// Properties: the decoder never reads out of bounds; a frame it accepts encodes
// back to the same bytes; the probe answers only with frames that decode.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hart/frame.h"
#include "simulator/probe_simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto decoded = ddc::hart::decode(bytes);
    if (decoded.ok()) {
        const auto again = ddc::hart::encode(decoded.frame);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
    }

    // Unlocked, so that writes reach the value checks.
    static ddc::sim::ProbeSimulator probe({.initial_protect_code = 862});
    if (auto reply = probe.handle(bytes)) {
        if (!ddc::hart::decode(*reply).ok()) std::abort();
    }
    return 0;
}
