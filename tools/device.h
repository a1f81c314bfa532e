// The device a subcommand talks to (--device), connected through a device session.
//
// --device forms:
//   sim                      the persistent simulated probe (state in sim::default_state_path())
//   sim:FILE                 the same, its state in FILE
//   sim:faults=LIST          link faults injected (hart::FaultLink fault list, e.g. k=12:no-reply)
//   sim:FILE,faults=LIST
//   hartip://HOST[:PORT]     a HART-IP server over TCP (port 5094 by default)
//   hartip+udp://HOST[:PORT] the same over UDP
//   hartip://HOST[:PORT]?unique=XXXXXXXXXX
//                            one device behind a HART-IP gateway, by its unique address (ten hex
//                            digits): polls go to it by long-frame addressing (hart/io_system.h)
//   serial:/dev/ttyXXX       an FSK modem on a serial port
//   serial:/dev/ttyXXX,reply-timeout=MS,link-gap=MS
//                            the same with other timing (a USB modem's latency needs a longer reply
//                            time-out; the defaults are the physical layer's 376 ms and 75 ms)
// Every form takes its settings after '?' as well, joined by '&' (hartip://HOST?address=3,
// sim?address=3&faults=LIST); address=N is the device's polling address (default 0) for every kind.
// A setting a kind does not take is a usage error.
// The simulated probe saves each change before its reply reaches the host (sim::SavingProbe); a
// change it cannot save fails the exchange with a ToolError: nothing is reported done unsaved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/device_session.h"
#include "tools/cli.h"

namespace ddc::sim {
class ProbeStateFile;
}

namespace ddc::tool {

// The devices ddtool can reach; the first is the default.
inline constexpr std::string_view kDevices[] = {"sim", "sim:FILE", "sim:faults=LIST", "hartip://HOST[:PORT]",
                                                "hartip+udp://HOST[:PORT]", "serial:/dev/ttyXXX"};

// A --device text taken apart (a usage error for anything else).
struct DeviceChoice {
    enum class Kind { Sim, HartIp, Serial } kind = Kind::Sim;
    std::optional<std::filesystem::path> state;  // sim: its file (default path when absent)
    std::string faults;                          // sim: link fault list
    std::string target;                          // hartip: the URL; serial: the tty path
    std::optional<int> reply_timeout_ms, link_gap_ms;  // serial: timing other than the defaults
    std::optional<int> address;                        // the polling address, when named
    std::string unique;  // hartip: the ten hex digits of one device behind a gateway (?unique=), or empty
};
DeviceChoice parse_device(std::string_view text);

// The polling address a command reaches the device at: --address, else the device string's
// address=N, else 0. A usage error when both are given and differ.
int polling_address(const GlobalOptions& g);

// The state file of the simulated probe: --device sim:FILE's, else the default one.
std::filesystem::path sim_state_path(const DeviceChoice& choice);

class Device {
public:
    Device(runtime::ReferenceHost& host, std::unique_ptr<hart::Transport> link);
    // Borrows a session kept open elsewhere (the shell's); what a command hooked onto it (a trace)
    // is unhooked when the Device ends.
    explicit Device(runtime::DeviceSession& kept);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    runtime::DeviceSession& session() { return *session_; }
    // Reads a variable; a failure leaves the host's value and is remembered, not thrown.
    void read_quietly(const std::string& name);

private:
    std::unique_ptr<runtime::DeviceSession> owned_;
    runtime::DeviceSession* session_;
};

// A link to the device `choice` names; `capture` (a .pcap path) records its traffic, saved when the
// link is destroyed. Throws UsageError on a bad name, ToolError when the device cannot be reached.
std::unique_ptr<hart::Transport> open_link(std::string_view choice, const std::optional<std::string>& capture = {});

// What the loaded module describes (from its file name); nullopt when the name does not say.
struct ModuleIdentity {
    std::string name;
    uint16_t manufacturer = 0;
    uint8_t device_type = 0;
    uint8_t device_revision = 0;
};
std::optional<ModuleIdentity> module_identity(runtime::ReferenceHost& host);

// Opens the device named by --device (default "sim") and connects to it. A device whose identity
// (command 0) is not the module's is refused with a ToolError naming both.
std::unique_ptr<Device> open_session(const GlobalOptions& g, runtime::ReferenceHost& host);

// One host and one device session opened once and kept for many commands (ddtool shell). While a
// KeptDevice::Use is alive, open_host gives the kept host, open_session the kept session (its
// counters reset) and open_link the kept link, so the commands run as typed share one connection.
class KeptDevice {
public:
    // Loads the module and connects to the device as open_host and open_session do.
    explicit KeptDevice(const GlobalOptions& g);
    ~KeptDevice();
    KeptDevice(const KeptDevice&) = delete;
    KeptDevice& operator=(const KeptDevice&) = delete;

    runtime::ReferenceHost& host() { return *host_; }
    runtime::DeviceSession& session() { return device_->session(); }
    // Saves what must outlive a crash of the process now (the simulated probe's state).
    void checkpoint();

    class Use {
    public:
        explicit Use(KeptDevice& kept);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

private:
    std::shared_ptr<runtime::ReferenceHost> host_;
    std::unique_ptr<Device> device_;
};

// The kept device in use now, or null (open_host asks). Kept in host_session.cpp, so that what
// links open_host without the links (the value parser's fuzz target) still links.
KeptDevice* kept_device_in_use();
void set_kept_device_in_use(KeptDevice* kept);

}  // namespace ddc::tool
