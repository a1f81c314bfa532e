// A simulated site: HART-IP gateways (I/O systems), each with simulated probes on its channels and,
// when asked, a few devices of another make that answer identity commands only.
//
// A gateway answers for itself at polling address 0 and at its own unique address: command 0 as an
// I/O system (flag "protocol bridge", device profile "I/O system", universal revision 7), 13 and 20
// (tags), 74 (capabilities) and 84 (sub-device identity summary; index 0 is the gateway itself, the
// devices follow in the order given). Any other command gets response code 64. A long frame to a
// device's unique address is handed to that device; frames to any other address, and short frames
// to another polling address, get no answer (a device on a channel is reached by its unique
// address only).
//
// Wire model (off by default): the devices of one channel share one 1200 bit/s loop. A request to a
// device on a channel waits until the loop is free, then occupies it for the time its request and
// reply take on the wire, the link gap included (hart::WireStats::fsk_seconds); its answer leaves
// when that time is over (handle_timed gives the delay; the server waits on a timer). Channels are
// independent of each other, and the gateway's own answers take no loop time. The device carries out
// the request at once: the order in which requests reach a channel is the order they take effect.
//
// Probes keep their state in a folder, one file per probe (probe-<unique address>.json, see
// probe_state_file.h): written whole, readable by its owner only, and only when a request changed
// something. A probe whose file exists keeps what the file holds (its tag, settings and tank),
// whatever the site description would give a fresh one.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hart/io_system.h"
#include "hart/transport.h"
#include "simulator/probe_state_file.h"

namespace ddc::sim {

// The simulated gateways' maker and type, and the other make's devices.
inline constexpr uint16_t kGatewayManufacturer = 0x003E;
inline constexpr uint16_t kGatewayDeviceType = 0x3E01;
inline constexpr uint16_t kOtherManufacturer = 0x003D;
inline constexpr uint16_t kOtherDeviceType = 0x3D21;
inline constexpr uint8_t kGatewayChannelsPerCard = 16;

// A site description that cannot be used; the message names the place and what is wrong.
class SiteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SiteDevice {
    std::string tag;         // the tag of a fresh probe (at most 8 characters)
    uint32_t device_id = 0;  // 24 bits
    uint8_t channel = 0;     // counted over the whole gateway; the card is channel / 16
    uint8_t poll_address = 1;
    bool other_make = false;
};

struct SiteGateway {
    std::string tag;               // at most 8 characters
    uint32_t device_id = 0;
    std::string listen = "127.0.0.1:0";
    uint8_t devices_per_channel = 4;
    std::vector<SiteDevice> devices;
};

struct SiteDescription {
    std::vector<SiteGateway> gateways;
    bool wire_model = false;
};

// G gateways, each with N probes (tags TT<g>-<nnn>, devices_per_channel to a channel, polling
// addresses 1.. on each) and K devices of the other make on a channel of their own; listening on
// consecutive ports from `first_listen` (port 0: each picks a free one). Throws SiteError when the
// numbers do not fit (at most 99 gateways, 999 probes and 99 others each).
SiteDescription generate_site(std::size_t gateways, std::size_t probes, std::size_t other_makes,
                              const std::string& first_listen = "127.0.0.1:0", uint8_t devices_per_channel = 4);

// Reads a site file (JSON):
//   {"wire_model": false,
//    "gateways": [{"tag": "GW1", "listen": "127.0.0.1:5094", "devices_per_channel": 4,
//                  "probes": 50, "other_makes": 2},
//                 {"tag": "GW2", "probes": [{"tag": "TT2-001", "device_id": 8193, "channel": 0,
//                                            "poll_address": 1}, ...]}]}
// "probes" is a count (numbered as generate_site does) or a list; every member but "gateways" is
// optional. Unknown members, wrong types, duplicate tags or unique addresses, and more than a
// channel holds are errors naming the member. `origin` names the file in messages.
SiteDescription parse_site(std::string_view json, const std::string& origin);
SiteDescription read_site_file(const std::filesystem::path& path);

// One transaction on a channel's loop, as the wire model placed it.
struct LoopTransaction {
    uint8_t channel = 0;
    uint16_t index = 0;  // the sub-device
    std::chrono::steady_clock::time_point start, end;
};

// A device of another make: command 0 (universal revision 7), 13 and 20; everything else is
// answered with response code 64.
class OtherMakeDevice final : public hart::Slave {
public:
    OtherMakeDevice(uint32_t device_id, std::string tag) : device_id_(device_id), tag_(std::move(tag)) {}
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override;
    hart::Address address() const { return hart::unique_address(kOtherDeviceType, device_id_); }
    const std::string& tag() const { return tag_; }

private:
    uint32_t device_id_;
    std::string tag_;
};

// One gateway and its devices (the slaves are borrowed and must outlive it).
class Gateway final : public hart::Slave {
public:
    struct Member {
        hart::Slave* slave = nullptr;
        hart::SubDeviceSummary summary;               // index, card and channel filled by the gateway
        std::function<std::string()> current_tag;     // the device's tag as it is now
        std::function<std::optional<std::string>()> save_failure;  // a change the device did not keep
    };

    Gateway(std::string tag, uint32_t device_id, uint8_t devices_per_channel, std::vector<Member> members,
            bool wire_model);

    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override;
    hart::TimedReply handle_timed(std::span<const uint8_t> request) override;

    hart::Address address() const { return hart::unique_address(kGatewayDeviceType, device_id_); }
    hart::IoCapabilities capabilities() const;
    std::size_t members() const { return members_.size(); }
    // The last transactions the wire model placed (at most 1024), oldest first.
    std::vector<LoopTransaction> loop_log() const;
    // Called with the text of a change a device could not save (its request was left unanswered).
    std::function<void(const std::string&)> on_save_failure;

private:
    std::optional<std::vector<uint8_t>> own(const hart::Frame& request) const;
    std::vector<uint8_t> identity() const;

    std::string tag_;
    uint32_t device_id_;
    uint8_t devices_per_channel_;
    std::vector<Member> members_;
    bool wire_model_;
    std::vector<std::chrono::steady_clock::time_point> loop_free_;  // by channel
    mutable std::mutex log_mutex_;
    std::deque<LoopTransaction> log_;
};

// The devices of one gateway with their state files, and the gateway over them. Takes each probe's
// file lock for its lifetime (a second server on the same folder is refused).
class SiteGatewayHost {
public:
    // Throws SiteError (e.g. a damaged or locked state file, naming it).
    SiteGatewayHost(const SiteGateway& description, const std::filesystem::path& state_dir, bool wire_model);
    ~SiteGatewayHost();
    Gateway& gateway() { return *gateway_; }
    ProbeSimulator* probe(std::size_t i);  // i-th probe in description order; null past the end
    std::size_t probes() const { return files_.size(); }
    // Saves what time did to the tanks (every change is saved as it is made).
    void save_changed();

private:
    std::vector<std::unique_ptr<ProbeStateFile>> files_;
    std::vector<std::unique_ptr<SavingProbe>> saving_;
    std::vector<std::unique_ptr<OtherMakeDevice>> others_;
    std::unique_ptr<Gateway> gateway_;
};

// The state file of a probe in a state folder.
std::filesystem::path site_state_path(const std::filesystem::path& dir, uint32_t device_id);

}  // namespace ddc::sim
