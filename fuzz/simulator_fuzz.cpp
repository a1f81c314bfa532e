// Arbitrary requests into the simulated probe's command handling, and arbitrary
// text into its state file reader.
// Properties: the probe never crashes, answers only with frames that decode and
// that carry the command and address it was asked with; the state reader either
// refuses with StateError or gives a state the probe can be put into and saved.
//
// Input: the first byte chooses what is fuzzed.
//   0..63     a long-frame request to the probe: [command][data...] (framed here, so
//             the fuzzer spends its time in the commands rather than in the checksum)
//   64..127   the same after a practice fault chosen by the second byte
//   128..191  raw bytes as they come off the wire
//   192..255  the rest as the text of a state file
#include <cstdint>
#include <span>
#include <string_view>

#include "hart/frame.h"
#include "simulator/probe_simulator.h"
#include "simulator/probe_state.h"
#include "fuzz/fuzz_targets.h"

namespace {

using ddc::fuzz::require;
using ddc::sim::ProbeSimulator;

void check_reply(const std::optional<std::vector<uint8_t>>& reply, const ddc::hart::Frame* request) {
    if (!reply) return;
    const auto decoded = ddc::hart::decode(*reply);
    require(decoded.ok(), "the probe answers with frames that decode");
    require(!request || (decoded.frame.command == request->command &&
                         decoded.frame.address.device_id == request->address.device_id),
            "the reply carries the request's command and address");
}

constexpr const char* kFaults[] = {"open:1", "short:16", "water-sensor", "custody", "response:32",
                                   "response:8", "status:0xFF", "clear"};

}  // namespace

namespace ddc::fuzz {

int simulator_fuzz(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);

    // Unlocked, so that writes reach the value checks; a fresh probe per input keeps runs reproducible.
    ProbeSimulator probe({.initial_protect_code = 862});

    if (selector >= 192) {
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        try {
            const auto loaded = ddc::sim::read_probe_state(text, {}, "fuzz.json");
            probe.restore(loaded.snapshot);
            (void)ddc::sim::write_probe_state(probe, loaded.saved_at.value_or(0.0));
            for (uint8_t command : {0, 1, 2, 3, 13, 14, 15}) {
                const auto request = ddc::hart::make_request(probe.address(), command);
                check_reply(probe.handle(ddc::hart::encode(request)), &request);
            }
        } catch (const ddc::sim::StateError&) {
        }
        return 0;
    }
    if (selector >= 128) {
        check_reply(probe.handle(rest), nullptr);
        return 0;
    }
    std::span<const uint8_t> body = rest;
    if (selector >= 64 && !body.empty()) {
        probe.set_fault(kFaults[body[0] % std::size(kFaults)]);
        body = body.subspan(1);
    }
    if (body.empty() || body.size() > 256) return 0;
    const auto request = ddc::hart::make_request(probe.address(), body[0],
                                                 std::vector<uint8_t>(body.begin() + 1, body.end()));
    check_reply(probe.handle(ddc::hart::encode(request)), &request);
    // Once more, so that what the first request changed is read back through the same paths.
    check_reply(probe.handle(ddc::hart::encode(request)), &request);
    return 0;
}

}  // namespace ddc::fuzz
