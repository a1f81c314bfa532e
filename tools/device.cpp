#include "tools/device.h"

#include "hart/transport.h"
#include "runtime/reference_host.h"

namespace ddc::tool {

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
    auto device = std::make_unique<Device>(host, runtime::open_device(name));
    device->session().connect();
    return device;
}

}  // namespace ddc::tool
