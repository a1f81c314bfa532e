#include "tools/cmd_sim.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "hart/hartip_server.h"
#include "hart/serial_slave.h"
#include "simulator/probe_state.h"
#include "simulator/probe_state_file.h"
#include "tools/cli_docs.h"
#include "tools/device.h"
#include "tools/sim_state_text.h"

namespace ddc::tool {

namespace {

struct SimOptions {
    std::string state;                   // --state FILE
    std::string fault;                   // set fault=LIST
    std::string listen = "127.0.0.1:5094";
    bool udp = false;
    std::string serial;
    // More than a field device offers: client suites keep sessions open across their tests, and
    // silent ones give way when the server is full.
    std::size_t max_sessions = 64;
    std::optional<double> idle;          // serve --idle SECONDS: the longest inactivity timer granted
};

// --state FILE, else the file of --device sim:FILE, else the default.
std::filesystem::path state_path(const GlobalOptions& g, const SimOptions& o) {
    if (!o.state.empty()) return o.state;
    if (g.device) {
        DeviceChoice choice = parse_device(*g.device);
        if (choice.kind != DeviceChoice::Kind::Sim) throw UsageError("sim: --device names no simulated probe ('" + excerpt(*g.device) + "')");
        return sim_state_path(choice);
    }
    return sim_state_path(DeviceChoice{});
}

std::unique_ptr<sim::ProbeStateFile> open_state(const std::filesystem::path& path, bool ignore_saved = false) {
    try {
        sim::StateFileOptions options;
        options.ignore_saved = ignore_saved;
        return std::make_unique<sim::ProbeStateFile>(path, options);
    } catch (const sim::StateError& e) {
        throw ToolError(state_error_text(e, path));
    }
}

void save(sim::ProbeStateFile& file) {
    try {
        file.save();
    } catch (const sim::StateError& e) {
        throw ToolError(std::string("simulated probe's state not saved: ") + e.what());
    }
}

int run_reset(const GlobalOptions& g, const SimOptions& o) {
    // The old file is not read: a reset is how a damaged one is replaced.
    auto file = open_state(state_path(g, o), true);
    save(*file);
    std::cout << "simulated probe reset to its factory state (" << file->path().string() << ")\n";
    return kExitOk;
}

int run_set(const GlobalOptions& g, const SimOptions& o) {
    static const std::string kPrefix = "fault=";
    if (o.fault.rfind(kPrefix, 0) != 0)
        throw UsageError("sim set: expected fault=LIST (e.g. fault=open:3, or fault=clear), not '" + excerpt(o.fault) + "'");
    auto file = open_state(state_path(g, o));
    try {
        file->probe().set_fault(o.fault.substr(kPrefix.size()));
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("sim set: ") + e.what());
    }
    save(*file);
    const auto faults = file->probe().active_faults();
    std::cout << "faults now: ";
    if (faults.empty()) std::cout << "none";
    for (std::size_t i = 0; i < faults.size(); ++i) std::cout << (i ? ", " : "") << faults[i];
    std::cout << '\n';
    return kExitOk;
}

int run_show(const GlobalOptions& g, const SimOptions& o) {
    auto file = open_state(state_path(g, o));
    sim::ProbeSimulator& p = file->probe();
    const auto faults = p.active_faults();
    char status[8];
    std::snprintf(status, sizeof status, "0x%02X", p.device_status());
    std::ostringstream os;
    os << "state file:     " << file->path().string() << (file->loaded() ? "" : " (not written yet: factory state)") << '\n'
       << "tag:            " << p.tag() << '\n'
       << "message:        " << p.message() << '\n'
       // The protect code itself is a secret: only whether it opens configuration.
       << "configuration:  " << (p.unlocked() ? "unlocked" : "locked (protect code not set)") << '\n'
       << "custody:        " << (p.custody() ? "on" : "off") << '\n'
       << "device status:  " << status << '\n'
       << "practice faults: ";
    if (faults.empty()) os << "none";
    for (std::size_t i = 0; i < faults.size(); ++i) os << (i ? ", " : "") << faults[i];
    os << '\n';
    std::cout << os.str();
    return kExitOk;
}

// The probe served to others: every change is on disk before its reply leaves (so a server that is
// killed hard loses nothing a client was told was applied), a read writes nothing, and a change
// that cannot be saved is undone, left unanswered and reported here.
class ServedProbe final : public hart::Slave {
public:
    explicit ServedProbe(sim::ProbeStateFile& file) : saving_(file) {}
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        auto reply = saving_.handle(request);
        if (saving_.save_failure())
            std::cerr << "ddtool: error: the simulated probe did not keep a change, its state could not be saved: "
                      << *saving_.save_failure() << std::endl;
        return reply;
    }

private:
    sim::SavingProbe saving_;
};

hart::SerialSlaveServer* g_serial = nullptr;
extern "C" void stop_serial(int) {
    if (g_serial != nullptr) g_serial->stop();
}

// "HOST:PORT" or "[V6]:PORT".
std::pair<std::string, uint16_t> split_listen(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw UsageError("sim serve: --listen takes HOST:PORT, not '" + excerpt(text) + "'");
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned long port = 0;
    try {
        std::size_t used = 0;
        port = std::stoul(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1 || port > 65535) throw std::invalid_argument("port");
    } catch (const std::exception&) {
        throw UsageError("sim serve: --listen: '" + excerpt(text.substr(colon + 1)) + "' is not a port (0-65535)");
    }
    return {host, static_cast<uint16_t>(port)};
}

int run_serve(const GlobalOptions& g, const SimOptions& o) {
    auto file = open_state(state_path(g, o));
    ServedProbe slave(*file);
    if (!o.serial.empty()) {
        std::unique_ptr<hart::SerialSlaveServer> server;
        try {
            server = std::make_unique<hart::SerialSlaveServer>(slave, o.serial);
        } catch (const std::exception& e) {
            throw ToolError("sim serve: " + o.serial + ": " + e.what());
        }
        g_serial = server.get();
        std::signal(SIGINT, stop_serial);
        std::signal(SIGTERM, stop_serial);
        std::cout << "serving the simulated probe on " << o.serial << " (state " << file->path().string()
                  << "); Ctrl-C stops" << std::endl;
        server->run();
        g_serial = nullptr;
    } else {
        const auto [host, port] = split_listen(o.listen);
        hart::HartIpServerOptions so{.address = host, .port = port, .tcp = true, .udp = o.udp,
                                     .max_sessions = o.max_sessions};
        if (o.idle) {
            so.max_inactivity_ms = static_cast<uint32_t>(*o.idle * 1000.0);
            so.min_inactivity_ms = std::min(so.min_inactivity_ms, so.max_inactivity_ms);
        }
        if (const std::size_t room = hart::hip_session_capacity(); o.max_sessions > room)
            throw UsageError("sim serve: --max-sessions " + std::to_string(o.max_sessions) + " is more than this machine can hold (" +
                             std::to_string(room) + ", by its open-file limit and free memory)");
        std::unique_ptr<hart::HartIpServer> server;
        try {
            server = std::make_unique<hart::HartIpServer>(slave, so);
        } catch (const std::exception& e) {
            throw ToolError(std::string("sim serve: ") + e.what());
        }
        server->stop_on_signals({SIGINT, SIGTERM});
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        std::cout << "serving the simulated probe on hartip://" << shown << ':' << server->tcp_port();
        if (o.udp) std::cout << " and hartip+udp://" << shown << ':' << server->udp_port();
        std::cout << " (state " << file->path().string() << "); Ctrl-C stops" << std::endl;
        server->run();
    }
    if (file->changed()) save(*file);  // what time did to the tank; every change is saved already
    std::cout << "stopped; state saved" << std::endl;
    return kExitOk;
}

}  // namespace

Runner define_sim(CLI::App& app, const GlobalOptions& g) {
    auto o = std::make_shared<SimOptions>();
    app.require_subcommand(1, 1);
    app.add_option("--state", o->state, "the state file (default: --device sim:FILE's, else the default one)")
        ->type_name("FILE");
    CLI::App* reset = app.add_subcommand("reset", "put the simulated probe back to its factory state");
    CLI::App* set = app.add_subcommand("set", "set practice faults: fault=LIST (e.g. open:3, or clear)");
    require_operand(set->add_option("SETTING", o->fault, "fault=LIST"), "sim set: expected fault=LIST, e.g. 'sim set fault=open:3'");
    CLI::App* show = app.add_subcommand("show", "summarise the simulated probe's state (no codes shown)");
    CLI::App* serve = app.add_subcommand("serve", "serve the simulated probe over HART-IP (or a serial line) until Ctrl-C");
    serve->add_option("--listen", o->listen, "address and port (default 127.0.0.1:5094; port 0 picks a free one)")
        ->type_name("HOST:PORT");
    serve->add_flag("--udp", o->udp, "serve UDP as well as TCP");
    serve->add_option("--serial", o->serial, "serve on this serial line instead (a modem or one end of a pty pair)")
        ->type_name("TTY");
    serve->add_option("--max-sessions", o->max_sessions,
                      "HART-IP sessions at once (default 64; when full, the longest silent one gives way to a new one)")
        ->check(CLI::Range(1, 1'000'000));
    serve->add_option("--idle", o->idle,
                      "close a silent session after at most this many seconds, whatever timer its client asked for "
                      "(default 300)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.1, 3600.0));
    for (CLI::App* sub : {reset, set, show, serve})
        sub->add_option("--state", o->state, "the state file")->type_name("FILE");
    return [&g, o, reset, set, show] {
        if (reset->parsed()) return run_reset(g, *o);
        if (set->parsed()) return run_set(g, *o);
        if (show->parsed()) return run_show(g, *o);
        return run_serve(g, *o);
    };
}

}  // namespace ddc::tool
