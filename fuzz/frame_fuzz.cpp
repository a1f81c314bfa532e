// Arbitrary bytes into the frame decoder and into the simulated probe.
// Properties: the decoder never reads out of bounds; a frame it accepts encodes
// back to the same bytes; the probe answers only with frames that decode.
#include <cstdint>
#include <span>

#include "hart/frame.h"
#include "simulator/probe_simulator.h"
#include "fuzz/fuzz_targets.h"

namespace ddc::fuzz {

int frame_fuzz(const std::uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto decoded = ddc::hart::decode(bytes);
    if (decoded.ok()) {
        const auto again = ddc::hart::encode(decoded.frame);
        require(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()), "an accepted frame encodes back to its bytes");
    }

    // Unlocked, so that writes reach the value checks.
    static ddc::sim::ProbeSimulator probe({.initial_protect_code = 862});
    if (auto reply = probe.handle(bytes)) {
        require(ddc::hart::decode(*reply).ok(), "the probe answers with frames that decode");
    }
    return 0;
}

}  // namespace ddc::fuzz
