/*
 * Turns a --device text into a DeviceChoice, opens the matching transport and connects a device
 * session over it. parse_device splits the text into a base and the settings after '?', and every
 * setting, wherever it stands, goes through apply_option and the one kDeviceOptions table.
 * DeviceLink stacks the pieces: a simulated probe, HART-IP or serial base, a FaultLink when faults
 * were given, then a CapturingTransport, and each exchange goes to the top one. While a
 * KeptDevice::Use is alive, open_link and open_session hand out the kept session and its link
 * instead of opening new ones. When the module's file name and the device's poll both give an
 * identity, open_session compares them before connecting.
 */
#include "tools/device.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>

#include "hart/capture.h"
#include "hart/fault_link.h"
#include "hart/frame.h"
#include "hart/hartip_client.h"
#include "hart/io_system.h"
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

// Joins kDevices with ", " for error texts; no separator goes before the first entry.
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
    // Built bottom-up. For the simulated probe the layers are the state file, the SavingProbe over
    // it and an in-memory link over that. A state file that fails to load becomes a ToolError
    // carrying state_error_text.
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
                // The unique address travels as ?unique= on the URL, so parse_hartip_url handles
                // it; parse_device had kept it apart from the base text.
                o = hart::parse_hartip_url(choice.unique.empty() ? choice.target : choice.target + "?unique=" + choice.unique);
            } catch (const hart::HartIpError& e) {
                throw UsageError(std::string("--device: ") + e.what());
            }
            // HART-IP traffic is recorded through the client's observer; the CapturingTransport
            // below is not built for this kind.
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
                // Only the timings named in the device text replace the SerialOptions defaults.
                if (choice.reply_timeout_ms) timing.reply_timeout = std::chrono::milliseconds(*choice.reply_timeout_ms);
                if (choice.link_gap_ms) timing.link_gap = std::chrono::milliseconds(*choice.link_gap_ms);
                base_ = std::make_unique<hart::SerialTransport>(choice.target, timing);
            } catch (const std::exception& e) {
                throw ToolError(choice.target + ": " + e.what());
            }
            break;
        }
        // The top is the FaultLink when there is one, else the base; a capturing layer over it
        // records what the fault layer returns.
        hart::Transport* top = faults_ ? static_cast<hart::Transport*>(faults_.get()) : base_.get();
        if (writer_ && choice.kind != DeviceChoice::Kind::HartIp)
            capturing_ = std::make_unique<hart::CapturingTransport>(*top, *writer_);
        top_ = capturing_ ? static_cast<hart::Transport*>(capturing_.get()) : top;
    }

    // Layers are released top-down before the writer saves, so a HART-IP session's close is in the
    // capture. A failed save is printed rather than thrown, because a throw out of the noexcept
    // destructor would terminate the program.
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

    // The save check comes right after the exchange, so a change the probe could not keep surfaces
    // as a ToolError instead of a reply the command would report as done. Only exchanges that pass
    // it are counted.
    hart::ExchangeResult exchange(std::span<const uint8_t> request) override {
        hart::ExchangeResult r = top_->exchange(request);
        if (saving_ && saving_->save_failure())
            throw ToolError("the simulated probe did not keep the change: its state could not be saved (" +
                            *saving_->save_failure() + ")");
        record(request.size(), r);
        return r;
    }

    // Does nothing for HART-IP and serial links, which have no state file.
    void save_if_changed() {
        if (state_) state_->save_if_changed();
    }

private:
    std::unique_ptr<hart::PcapWriter> writer_;  // outlives the links that report to it
    std::string capture_path_;
    std::unique_ptr<sim::ProbeStateFile> state_;
    std::unique_ptr<sim::SavingProbe> saving_;
    // The bottom transport: an InMemoryLink, HartIpTransport or SerialTransport, depending on the
    // kind.
    std::unique_ptr<hart::Transport> base_;
    std::unique_ptr<hart::FaultLink> faults_;
    std::unique_ptr<hart::CapturingTransport> capturing_;
    // Where exchange sends each request; it points at one of the owned layers and owns nothing
    // itself.
    hart::Transport* top_ = nullptr;
};

// A command's view of the kept link: the exchanges go over it, the counters are the command's own.
class BorrowedLink final : public hart::Transport {
public:
    // Holds only a reference, so the kept link must outlive this object; record() counts into this
    // object's own counters.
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

namespace {

// The options a device string takes, for every kind of device alike: after '?' (joined by '&'), or
// after a comma for the simulated probe and a serial port. One table, so that every kind refuses
// what it does not know in the same words.
struct DeviceOption {
    std::string_view name;
    std::string_view takes;
    bool sim, hartip, serial;  // the kinds it applies to
    // Stores the parsed value in the choice; `bad` builds the UsageError to throw, worded with the
    // whole device text.
    void (*apply)(DeviceChoice& choice, const std::string& value, const std::function<UsageError(const std::string&)>& bad);
};

// "%d%c" must match exactly one item: a trailing character makes sscanf return 2. So "12" gives
// 12, while "12ms" and "x" are refused, and so is any number outside lo..hi.
int whole_number(const std::string& value, int lo, int hi, const std::string& what,
                 const std::function<UsageError(const std::string&)>& bad) {
    int n = -1;
    char tail = 0;
    if (std::sscanf(value.c_str(), "%d%c", &n, &tail) != 1 || n < lo || n > hi) throw bad(what);
    return n;
}

// Each entry's three flags decide which kinds accept it; address is the only entry every kind
// takes.
const DeviceOption kDeviceOptions[] = {
    {"address", "N", true, true, true,
     [](DeviceChoice& c, const std::string& v, const std::function<UsageError(const std::string&)>& bad) {
         // This range is wider than a frame can carry; polling_address checks the frame limit
         // later.
         c.address = whole_number(v, 0, 63, "address takes a polling address from 0 to 63", bad);
     }},
    {"unique", "XXXXXXXXXX", false, true, false,
     [](DeviceChoice& c, const std::string& v, const std::function<UsageError(const std::string&)>& bad) {
         const auto parsed = hart::parse_unique_address(v);
         // The parser's own error text is appended to the reason.
         if (!parsed.ok()) throw bad("unique takes the ten hex digits of a device's long address: " + parsed.error);
         c.unique = v;
     }},
    {"faults", "LIST", true, false, false,
     [](DeviceChoice& c, const std::string& v, const std::function<UsageError(const std::string&)>& bad) {
         // "faults=" with nothing after it is refused here, before any fault list is parsed.
         if (v.empty()) throw bad("faults= needs a fault list");
         c.faults = v;
     }},
    {"reply-timeout", "MS", false, false, true,
     [](DeviceChoice& c, const std::string& v, const std::function<UsageError(const std::string&)>& bad) {
         c.reply_timeout_ms = whole_number(v, 0, 60'000, "reply-timeout takes milliseconds from 0 to 60000", bad);
     }},
    {"link-gap", "MS", false, false, true,
     [](DeviceChoice& c, const std::string& v, const std::function<UsageError(const std::string&)>& bad) {
         c.link_gap_ms = whole_number(v, 0, 60'000, "link-gap takes milliseconds from 0 to 60000", bad);
     }},
};

// "device" is the fallback for a value outside the three kinds.
const char* kind_word(DeviceChoice::Kind kind) {
    switch (kind) {
        case DeviceChoice::Kind::Sim: return "sim";
        case DeviceChoice::Kind::HartIp: return "hartip";
        case DeviceChoice::Kind::Serial: return "serial";
    }
    return "device";
}

bool applies(const DeviceOption& o, DeviceChoice::Kind kind) {
    // Serial is the fall-through for any kind other than Sim and HartIp.
    return kind == DeviceChoice::Kind::Sim ? o.sim : kind == DeviceChoice::Kind::HartIp ? o.hartip : o.serial;
}

// A word of lower-case letters and dashes: what an option's name looks like (a file name with '='
// in it does not).
bool option_name(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// Applies "name=value" to `choice`; a usage error for an option the kind does not take.
void apply_option(DeviceChoice& choice, const std::string& setting, const std::function<UsageError(const std::string&)>& bad) {
    // A setting without '=' keeps its whole text as the name, but it matches no option because eq
    // is npos. A bare "address" is therefore an unknown setting.
    const auto eq = setting.find('=');
    const std::string name = setting.substr(0, eq);
    std::string takes;
    // The list of accepted settings for the error text. For hartip it reads "address=N,
    // unique=XXXXXXXXXX".
    for (const DeviceOption& o : kDeviceOptions)
        if (applies(o, choice.kind)) takes += (takes.empty() ? "" : ", ") + std::string(o.name) + "=" + std::string(o.takes);
    for (const DeviceOption& o : kDeviceOptions)
        if (o.name == name && eq != std::string::npos && applies(o, choice.kind)) {
            o.apply(choice, setting.substr(eq + 1), bad);
            return;
        }
    throw bad("unknown " + std::string(kind_word(choice.kind)) + " setting '" + excerpt(setting) + "' (" + takes + ")");
}

}  // namespace

DeviceChoice parse_device(std::string_view text) {
    const std::string t(text);
    DeviceChoice choice;
    // Wraps each reason with the whole device text and the supported list.
    const std::function<UsageError(const std::string&)> bad = [&](const std::string& why) {
        return UsageError("--device: " + why + " in '" + excerpt(t) + "' (supported: " + supported() + ")");
    };
    // The options after '?', joined by '&', are the same for every kind.
    std::string base = t, query;
    if (const auto q = t.find('?'); q != std::string::npos) {
        base = t.substr(0, q);
        query = t.substr(q + 1);
        // "sim?" with nothing after it is refused. An empty part such as the one in "a&&b" still
        // reaches apply_option, which refuses it as an unknown setting.
        if (query.empty()) throw bad("'?' needs an option (address=N)");
    }
    auto apply_query = [&] {
        // Splits on '&': "address=3&faults=LIST" applies address=3, then faults=LIST.
        for (std::size_t from = 0; from <= query.size() && !query.empty();) {
            const auto amp = query.find('&', from);
            const std::string setting = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
            apply_option(choice, setting, bad);
            if (amp == std::string::npos) break;
            from = amp + 1;
        }
    };
    if (base == "sim") {
        apply_query();
        return choice;
    }
    // rfind with position 0 is a prefix test.
    if (base.rfind("sim:", 0) == 0) {
        std::string rest = base.substr(4);
        // A fault list has commas of its own: faults= takes the rest of the text.
        static const std::string kFaults = "faults=";
        // Takes the last "faults=", and only at the start or right after a comma; everything from
        // there on is the fault list. Example: rest "s.json,faults=a,b" gives at=7, faults "a,b",
        // and erasing from 6 leaves "s.json".
        std::string::size_type at = rest.rfind(kFaults);
        if (at != std::string::npos && (at == 0 || rest[at - 1] == ',')) {
            apply_option(choice, rest.substr(at), bad);
            rest.erase(at == 0 ? 0 : at - 1);
        }
        // The file, then settings (name=value) after commas; a lone setting names no file.
        std::vector<std::string> parts;
        // Splits the rest on commas; an empty rest yields one empty part.
        for (std::size_t from = 0;;) {
            const auto comma = rest.find(',', from);
            parts.push_back(rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        std::string file;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            const auto eq = part.find('=');
            // A part counts as a setting only when the text before '=' is a word of lower-case
            // letters and dashes. "dir/x=1" is therefore taken as a file, while "a=b" is refused
            // as an unknown setting.
            if (eq != std::string::npos && option_name(part.substr(0, eq))) apply_option(choice, part, bad);
            else if (i == 0) file = part;
            else throw bad("'" + excerpt(part) + "' is no setting (name=value)");
        }
        if (!file.empty()) choice.state = file;
        else if (choice.faults.empty() && !choice.address && parts.size() == 1) throw bad("sim: needs a file");
        apply_query();
        return choice;
    }
    if (base.rfind("hartip://", 0) == 0 || base.rfind("hartip+udp://", 0) == 0) {
        choice.kind = DeviceChoice::Kind::HartIp;
        choice.target = base;
        try {
            // The URL is checked here, so a malformed one is a usage error at parse time;
            // DeviceLink parses it again, with unique appended.
            hart::parse_hartip_url(base);
        } catch (const hart::HartIpError& e) {
            throw UsageError(std::string("--device: ") + e.what());
        }
        apply_query();
        return choice;
    }
    if (base.rfind("serial:", 0) == 0) {
        choice.kind = DeviceChoice::Kind::Serial;
        choice.target = base.substr(7);
        // Timing settings follow the port: ",reply-timeout=MS", ",link-gap=MS".
        for (auto comma = choice.target.rfind(','); comma != std::string::npos; comma = choice.target.rfind(',')) {
            apply_option(choice, choice.target.substr(comma + 1), bad);
            choice.target.erase(comma);
        }
        if (choice.target.empty()) throw bad("serial: needs a port");
        apply_query();
        return choice;
    }
    // Thrown directly rather than through `bad`, so the message has no "--device:" prefix.
    throw UsageError("unknown device '" + excerpt(t) + "' (supported: " + supported() + ")");
}

// The device text is parsed again only for its address. With --address 2 and "sim?address=3" the
// result is a usage error; with neither given the address is 0. An address the parser allowed but
// above hart::kPollMask, such as 20, is a ToolError.
int polling_address(const GlobalOptions& g) {
    const std::optional<int> in_name = parse_device(g.device.value_or("sim")).address;
    if (g.address && in_name && *g.address != *in_name)
        throw UsageError("--address " + std::to_string(*g.address) + " and the device's address=" +
                         std::to_string(*in_name) + " differ: give one");
    const int address = g.address.value_or(in_name.value_or(0));
    if (address > hart::kPollMask)
        throw ToolError("polling address " + std::to_string(address) +
                        ": this link's frames (protocol revision 5) carry polling addresses 0 to 15");
    return address;
}

// Without sim:FILE the default path is used; failing to find one becomes a ToolError that suggests
// naming a file.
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
    // Only a DamagedStateError gets the hint about resetting the state.
    if (dynamic_cast<const sim::DamagedStateError*>(&e) != nullptr)
        text += "; 'ddtool sim reset --state " + path.string() +
                "' starts it afresh from the factory state (the file is not read)";
    return text;
}

std::unique_ptr<hart::Transport> open_link(std::string_view choice, const std::optional<std::string>& capture) {
    // With a kept device in use, neither the choice nor the capture is used: the command borrows
    // the kept link.
    if (KeptDevice* kept = kept_device_in_use()) return std::make_unique<BorrowedLink>(kept->session().link());
    return std::make_unique<DeviceLink>(parse_device(choice), capture);
}

// Owns the session; session_ points into owned_.
Device::Device(runtime::ReferenceHost& host, std::unique_ptr<hart::Transport> link)
    : owned_(std::make_unique<runtime::DeviceSession>(host, std::move(link))), session_(owned_.get()) {}

// Borrows the session, so owned_ stays null, and the destructor relies on that to tell the two
// cases apart.
Device::Device(runtime::DeviceSession& kept) : session_(&kept) {}

Device::~Device() {
    // A trace sink belongs to the command that set it; the kept session outlives the command.
    if (!owned_) session_->set_trace({});
}

void Device::read_quietly(const std::string& name) {
    try {
        session_->read(name);
    } catch (const runtime::SessionError&) {
        // The menu shows what the host holds; `ddtool read` is the way to see why a read fails.
    }
}

// Anything less than three matched fields returns nullopt. revs holds the device and DD revisions
// as four decimal digits, so a name "DDC1A_2B_0302.x" gives maker 0x1A, type 0x2B, revs 302 and
// device revision 3. %2x reads at most two hex digits, so manufacturer stays below 0x100.
std::optional<ModuleIdentity> module_identity(runtime::ReferenceHost& host) {
    // The module's file is named after what it describes: DDC<maker>_<type>_<device rev><DD rev>.
    const std::string name = host::u8(host.info().ServerName());
    unsigned maker = 0, type = 0, revs = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "DDC%2x_%2x_%4u%c", &maker, &type, &revs, &tail) < 3) return std::nullopt;
    return ModuleIdentity{.name = name.substr(0, name.find('.')), .manufacturer = static_cast<uint16_t>(maker),
                          .device_type = static_cast<uint8_t>(type), .device_revision = static_cast<uint8_t>(revs / 100)};
}

// All three fields must match; otherwise both identities are described in the error.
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

// A kept session is handed out with its counters reset, and only for the kept host. Otherwise the
// identity is checked only when the module's name parses and the poll gets an answer; a silent
// device goes on to connect. The counters are reset after that poll, so it is not counted in the
// command's figures.
std::unique_ptr<Device> open_session(const GlobalOptions& g, runtime::ReferenceHost& host) {
    if (KeptDevice* kept = kept_device_in_use()) {
        if (&host != &kept->host()) throw ToolError("the shell's device is connected to the shell's host only");
        kept->session().reset_stats();
        return std::make_unique<Device>(kept->session());
    }
    const int address = polling_address(g);
    auto link = open_link(g.device.value_or("sim"), g.capture);
    // Who answers, before the module's commands go to it: another make or type would be misread.
    if (auto module = module_identity(host))
        if (auto id = poll_identity(*link, static_cast<uint8_t>(address))) check_identity(*id, *module);
    link->reset_stats();
    auto device = std::make_unique<Device>(host, std::move(link));
    try {
        device->session().connect(address);
    } catch (const runtime::SessionError& e) {
        const std::string what = e.what();
        // Only "no device answers" errors get the addressing hint; other errors are rethrown
        // unchanged.
        if (what.rfind("no device answers", 0) != 0) throw;
        throw ToolError(what + " (another polling address: --address N; 'ddtool scan' lists who answers)");
    }
    return device;
}

// host_ is declared before device_, so it exists when open_session runs. No Use has set this
// object as in use yet, so open_session opens a new link.
KeptDevice::KeptDevice(const GlobalOptions& g) : host_(open_host(g)) { device_ = open_session(g, *host_); }

KeptDevice::~KeptDevice() {
    // Clears the in-use pointer only if it points at this object.
    if (kept_device_in_use() == this) set_kept_device_in_use(nullptr);
}

void KeptDevice::checkpoint() {
    // Every change is saved as it is made; this only catches what bypassed the link.
    if (auto* link = dynamic_cast<DeviceLink*>(&session().link())) link->save_if_changed();
}

// For the Use's lifetime, open_host, open_session and open_link return the kept pieces.
KeptDevice::Use::Use(KeptDevice& kept) { set_kept_device_in_use(&kept); }

// Sets the pointer to null, whatever was in use before this Use.
KeptDevice::Use::~Use() { set_kept_device_in_use(nullptr); }

}  // namespace ddc::tool
