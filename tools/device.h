// The device a subcommand talks to (--device), connected through the command engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/device_session.h"
#include "tools/cli.h"

namespace ddc::tool {

// The devices ddtool can reach; the first is the default.
inline constexpr std::string_view kDevices[] = {"sim"};

class Device {
public:
    Device(runtime::ReferenceHost& host, std::unique_ptr<hart::Transport> link);
    runtime::DeviceSession& session() { return session_; }
    // Reads a variable; a failure leaves the host's value and is remembered, not thrown.
    void read_quietly(const std::string& name);

private:
    runtime::DeviceSession session_;
};

// A link to a device ddtool can reach by name ("sim": the simulated probe, its measured values varied
// by `seed`). An unknown name is a usage error.
std::unique_ptr<hart::Transport> open_link(std::string_view kind, unsigned seed = 1);

// Opens the device named by --device (default "sim") and connects to it. An unknown name is a
// usage error naming the supported devices.
std::unique_ptr<Device> open_session(const GlobalOptions& g, runtime::ReferenceHost& host);

}  // namespace ddc::tool
