#include "tools/device.h"

#include "hart/transport.h"
#include "runtime/reference_host.h"
#include "simulator/probe_simulator.h"
#include "tools/probe_profile.h"

namespace ddc::tool {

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

std::unique_ptr<hart::Transport> open_link(std::string_view kind, unsigned seed) {
    if (kind == "sim") return std::make_unique<SimulatedProbeLink>(seed);
    throw UsageError("unknown device '" + std::string(kind) + "'");
}

Device::Device(runtime::ReferenceHost& host, std::unique_ptr<hart::Transport> link)
    : session_(host, std::move(link)) {}

void Device::read_quietly(const std::string& name) {
    try {
        session_.read(name);
    } catch (const runtime::EngineError&) {
        // The menu shows what the host holds; `ddtool read` is the way to see why a read fails.
    }
}

std::unique_ptr<Device> open_session(const GlobalOptions& g, runtime::ReferenceHost& host) {
    std::string name = g.device.value_or(std::string(kDevices[0]));
    bool known = false;
    std::string list;
    for (std::string_view d : kDevices) {
        known = known || d == name;
        list += (list.empty() ? "" : ", ") + std::string(d);
    }
    if (!known) throw UsageError("unknown device '" + name + "' (supported: " + list + ")");
    auto device = std::make_unique<Device>(host, open_link(name));
    device->session().connect();
    return device;
}

}  // namespace ddc::tool
