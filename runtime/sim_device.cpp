// The built-in devices a session can open without hardware.
#include <memory>

#include "hart/transport.h"
#include "runtime/command_engine.h"
#include "simulator/probe_simulator.h"

namespace ddc::runtime {

namespace {

// The simulated probe and the in-process link to it, owned together.
class SimulatedProbeLink final : public hart::Transport {
public:
    explicit SimulatedProbeLink(unsigned seed) : probe_(sim::ProbeSettings{.seed = seed}), link_(probe_) {}
    hart::ExchangeResult exchange(std::span<const uint8_t> request) override {
        hart::ExchangeResult r = link_.exchange(request);
        record(request.size(), r);
        return r;
    }

private:
    sim::ProbeSimulator probe_;
    hart::InMemoryLink link_;
};

}  // namespace

std::unique_ptr<hart::Transport> open_device(std::string_view kind, unsigned seed) {
    if (kind == "sim") return std::make_unique<SimulatedProbeLink>(seed);
    throw EngineError("unknown device \"" + std::string(kind) + "\" (built in: sim)");
}

}  // namespace ddc::runtime
