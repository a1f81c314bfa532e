#include "tools/device.h"

#include <cstdio>
#include <iostream>

#include "hart/capture.h"
#include "hart/fault_link.h"
#include "hart/hartip_client.h"
#include "hart/pcap_writer.h"
#include "hart/serial_link.h"
#include "hart/transport.h"
#include "runtime/reference_host.h"
#include "simulator/probe_state.h"
#include "simulator/probe_state_file.h"
#include "tools/host_session.h"
#include "tools/sim_state_text.h"
#include "tools/universal_decode.h"
#include "host/text.h"

namespace ddc::tool {

namespace {

std::string supported() {
    std::string list;
    for (std::string_view d : kDevices) list += (list.empty() ? "" : ", ") + std::string(d);
    return list;
}

// Every piece of one link, owned together and torn down in order: the device side first (a
// HART-IP session is closed, so the capture sees the close), then the capture is saved. The
// simulated probe saves each change before it answers, so whatever a command prints as done is on
// disk already, and a read writes nothing.
class DeviceLink final : public hart::Transport {
public:
    DeviceLink(const DeviceChoice& choice, const std::optional<std::string>& capture) {
        if (capture) {
            capture_path_ = *capture;
            writer_ = std::make_unique<hart::PcapWriter>();
        }
        switch (choice.kind) {
        case DeviceChoice::Kind::Sim: {
            try {
                state_ = std::make_unique<sim::ProbeStateFile>(sim_state_path(choice));
            } catch (const sim::StateError& e) {
                throw ToolError(state_error_text(e, sim_state_path(choice)));
            }
            saving_ = std::make_unique<sim::SavingProbe>(*state_);
            base_ = std::make_unique<hart::InMemoryLink>(*saving_);
            if (!choice.faults.empty()) {
                try {
                    faults_ = std::make_unique<hart::FaultLink>(*base_, hart::parse_link_faults(choice.faults));
                } catch (const std::invalid_argument& e) {
                    throw UsageError(std::string("--device: ") + e.what());
                }
            }
            break;
        }
        case DeviceChoice::Kind::HartIp: {
            hart::HartIpClientOptions o;
            try {
                o = hart::parse_hartip_url(choice.target);
            } catch (const hart::HartIpError& e) {
                throw UsageError(std::string("--device: ") + e.what());
            }
            if (writer_) o.observer = hart::hip_capture(*writer_);
            try {
                base_ = std::make_unique<hart::HartIpTransport>(std::move(o));
            } catch (const hart::HartIpError& e) {
                throw ToolError(choice.target + ": " + e.what());
            }
            break;
        }
        case DeviceChoice::Kind::Serial:
            try {
                hart::SerialOptions timing;
                if (choice.reply_timeout_ms) timing.reply_timeout = std::chrono::milliseconds(*choice.reply_timeout_ms);
                if (choice.link_gap_ms) timing.link_gap = std::chrono::milliseconds(*choice.link_gap_ms);
                base_ = std::make_unique<hart::SerialTransport>(choice.target, timing);
            } catch (const std::exception& e) {
                throw ToolError(choice.target + ": " + e.what());
            }
            break;
        }
        hart::Transport* top = faults_ ? static_cast<hart::Transport*>(faults_.get()) : base_.get();
        if (writer_ && choice.kind != DeviceChoice::Kind::HartIp)
            capturing_ = std::make_unique<hart::CapturingTransport>(*top, *writer_);
        top_ = capturing_ ? static_cast<hart::Transport*>(capturing_.get()) : top;
    }

    ~DeviceLink() override {
        capturing_.reset();
        faults_.reset();
        base_.reset();
        if (writer_) {
            try {
                writer_->save(capture_path_);
            } catch (const std::exception& e) {
                std::cerr << "ddtool: error: capture not saved: " << e.what() << '\n';
            }
        }
    }

    hart::ExchangeResult exchange(std::span<const uint8_t> request) override {
        hart::ExchangeResult r = top_->exchange(request);
        if (saving_ && saving_->save_failure())
            throw ToolError("the simulated probe did not keep the change: its state could not be saved (" +
                            *saving_->save_failure() + ")");
        record(request.size(), r);
        return r;
    }

    void save_if_changed() {
        if (state_) state_->save_if_changed();
    }

private:
    std::unique_ptr<hart::PcapWriter> writer_;  // outlives the links that report to it
    std::string capture_path_;
    std::unique_ptr<sim::ProbeStateFile> state_;
    std::unique_ptr<sim::SavingProbe> saving_;
    std::unique_ptr<hart::Transport> base_;
    std::unique_ptr<hart::FaultLink> faults_;
    std::unique_ptr<hart::CapturingTransport> capturing_;
    hart::Transport* top_ = nullptr;
};

// A command's view of the kept link: the exchanges go over it, the counters are the command's own.
class BorrowedLink final : public hart::Transport {
public:
    explicit BorrowedLink(hart::Transport& link) : link_(link) {}
    hart::ExchangeResult exchange(std::span<const uint8_t> request) override {
        hart::ExchangeResult r = link_.exchange(request);
        record(request.size(), r);
        return r;
    }

private:
    hart::Transport& link_;
};

}  // namespace

DeviceChoice parse_device(std::string_view text) {
    const std::string t(text);
    DeviceChoice choice;
    auto bad = [&](const std::string& why) {
        return UsageError("--device: " + why + " in '" + excerpt(t) + "' (supported: " + supported() + ")");
    };
    if (t == "sim") return choice;
    if (t.rfind("sim:", 0) == 0) {
        std::string rest = t.substr(4);
        static const std::string kFaults = "faults=";
        std::string::size_type at = rest.rfind(kFaults);
        if (at != std::string::npos && (at == 0 || rest[at - 1] == ',')) {
            choice.faults = rest.substr(at + kFaults.size());
            if (choice.faults.empty()) throw bad("faults= needs a fault list");
            rest.erase(at == 0 ? 0 : at - 1);
        }
        if (!rest.empty()) choice.state = rest;
        else if (choice.faults.empty()) throw bad("sim: needs a file");
        return choice;
    }
    if (t.rfind("hartip://", 0) == 0 || t.rfind("hartip+udp://", 0) == 0) {
        choice.kind = DeviceChoice::Kind::HartIp;
        choice.target = t;
        try {
            hart::parse_hartip_url(t);
        } catch (const hart::HartIpError& e) {
            throw UsageError(std::string("--device: ") + e.what());
        }
        return choice;
    }
    if (t.rfind("serial:", 0) == 0) {
        choice.kind = DeviceChoice::Kind::Serial;
        choice.target = t.substr(7);
        // Timing settings follow the port: ",reply-timeout=MS", ",link-gap=MS".
        for (auto comma = choice.target.rfind(','); comma != std::string::npos; comma = choice.target.rfind(',')) {
            const std::string setting = choice.target.substr(comma + 1);
            const auto eq = setting.find('=');
            const std::string key = setting.substr(0, eq);
            if (eq == std::string::npos || (key != "reply-timeout" && key != "link-gap"))
                throw bad("unknown serial setting '" + excerpt(setting) + "' (reply-timeout=MS, link-gap=MS)");
            int ms = -1;
            char tail = 0;
            if (std::sscanf(setting.c_str() + eq + 1, "%d%c", &ms, &tail) != 1 || ms < 0 || ms > 60'000)
                throw bad(key + " takes milliseconds from 0 to 60000");
            (key == "link-gap" ? choice.link_gap_ms : choice.reply_timeout_ms) = ms;
            choice.target.erase(comma);
        }
        if (choice.target.empty()) throw bad("serial: needs a port");
        return choice;
    }
    throw UsageError("unknown device '" + excerpt(t) + "' (supported: " + supported() + ")");
}

std::filesystem::path sim_state_path(const DeviceChoice& choice) {
    if (choice.state) return *choice.state;
    try {
        return sim::default_state_path();
    } catch (const sim::StateError& e) {
        throw ToolError(std::string(e.what()) + "; name a state file with --device sim:FILE");
    }
}

std::string state_error_text(const sim::StateError& e, const std::filesystem::path& path) {
    std::string text = std::string("simulated probe: ") + e.what();
    if (dynamic_cast<const sim::DamagedStateError*>(&e) != nullptr)
        text += "; 'ddtool sim reset --state " + path.string() +
                "' starts it afresh from the factory state (the file is not read)";
    return text;
}

std::unique_ptr<hart::Transport> open_link(std::string_view choice, const std::optional<std::string>& capture) {
    if (KeptDevice* kept = kept_device_in_use()) return std::make_unique<BorrowedLink>(kept->session().link());
    return std::make_unique<DeviceLink>(parse_device(choice), capture);
}

Device::Device(runtime::ReferenceHost& host, std::unique_ptr<hart::Transport> link)
    : owned_(std::make_unique<runtime::DeviceSession>(host, std::move(link))), session_(owned_.get()) {}

Device::Device(runtime::DeviceSession& kept) : session_(&kept) {}

Device::~Device() {
    // A trace sink belongs to the command that set it; the kept session outlives the command.
    if (!owned_) session_->set_trace({});
}

void Device::read_quietly(const std::string& name) {
    try {
        session_->read(name);
    } catch (const runtime::EngineError&) {
        // The menu shows what the host holds; `ddtool read` is the way to see why a read fails.
    }
}

std::optional<ModuleIdentity> module_identity(runtime::ReferenceHost& host) {
    // The module's file is named after what it describes: DDC<maker>_<type>_<device rev><DD rev>.
    const std::string name = host::u8(host.info().ServerName());
    unsigned maker = 0, type = 0, revs = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "DDC%2x_%2x_%4u%c", &maker, &type, &revs, &tail) < 3) return std::nullopt;
    return ModuleIdentity{.name = name.substr(0, name.find('.')), .manufacturer = static_cast<uint16_t>(maker),
                          .device_type = static_cast<uint8_t>(type), .device_revision = static_cast<uint8_t>(revs / 100)};
}

void check_identity(const UniversalIdentity& device, const ModuleIdentity& module) {
    if (device.manufacturer == module.manufacturer && device.device_type == module.device_type &&
        device.device_revision == module.device_revision)
        return;
    UniversalIdentity expected;
    expected.manufacturer = module.manufacturer;
    expected.device_type = module.device_type;
    expected.device_revision = module.device_revision;
    throw ToolError("the device is " + device.describe() + ", but the module " + module.name + " describes " +
                    expected.describe() + "; refusing to read it through the wrong description (try 'ddtool identify')");
}

std::unique_ptr<Device> open_session(const GlobalOptions& g, runtime::ReferenceHost& host) {
    if (KeptDevice* kept = kept_device_in_use()) {
        if (&host != &kept->host()) throw ToolError("the shell's device is connected to the shell's host only");
        kept->session().reset_stats();
        return std::make_unique<Device>(kept->session());
    }
    auto link = open_link(g.device.value_or("sim"), g.capture);
    // Who answers, before the module's commands go to it: another make or type would be misread.
    if (auto module = module_identity(host))
        if (auto id = poll_identity(*link, 0)) check_identity(*id, *module);
    link->reset_stats();
    auto device = std::make_unique<Device>(host, std::move(link));
    device->session().connect();
    return device;
}

KeptDevice::KeptDevice(const GlobalOptions& g) : host_(open_host(g)) { device_ = open_session(g, *host_); }

KeptDevice::~KeptDevice() {
    if (kept_device_in_use() == this) set_kept_device_in_use(nullptr);
}

void KeptDevice::checkpoint() {
    // Every change is saved as it is made; this only catches what bypassed the link.
    if (auto* link = dynamic_cast<DeviceLink*>(&session().link())) link->save_if_changed();
}

KeptDevice::Use::Use(KeptDevice& kept) { set_kept_device_in_use(&kept); }

KeptDevice::Use::~Use() { set_kept_device_in_use(nullptr); }

}  // namespace ddc::tool
