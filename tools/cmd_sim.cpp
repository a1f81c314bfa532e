/*
 * Handles the ddtool sim subcommands for a simulated probe whose state lives in a file. reset, set
 * and show open that file through open_state, then read or change the probe and write it back
 * through save. serve hands the probe to a HART-IP server or to a serial line server until a
 * signal stops it. Serve works in one of two modes: a single probe from one state file, or a site
 * of several gateways, each with its own server and a folder of per-probe state files. Every
 * subcommand fills one shared SimOptions, and errors from the simulator library are rethrown as
 * ToolError or UsageError naming the path or option involved.
 */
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
#include "hart/io_system.h"
#include "hart/serial_slave.h"
#include "simulator/probe_state.h"
#include "simulator/probe_state_file.h"
#include "simulator/site.h"
#include "tools/cli_docs.h"
#include "tools/device.h"
#include "tools/sim_state_text.h"

namespace ddc::tool {

namespace {

// define_sim's options fill these fields and the run_ functions read them. run_serve accepts the
// site fields only together with --devices or --site.
struct SimOptions {
    std::string state;                   // --state FILE
    std::string fault;                   // set fault=LIST
    // The default for --listen. split_listen parses it, and in a generated site generate_site
    // receives it as well.
    std::string listen = "127.0.0.1:5094";
    bool udp = false;
    std::string serial;
    // More than a field device offers: client suites keep sessions open across their tests, and
    // silent ones give way when the server is full.
    std::size_t max_sessions = 64;
    std::optional<double> idle;          // serve --idle SECONDS: the longest inactivity timer granted
    // A site: gateways with probes behind them (serve only).
    std::optional<std::size_t> devices;  // --devices N, per gateway
    std::size_t gateways = 1;
    std::size_t other_makes = 0;
    // Narrowed to uint8_t when passed to generate_site; the option's range check keeps it between
    // 1 and 15.
    std::size_t per_channel = 4;
    std::string site;                    // --site FILE
    std::string state_dir;               // --state-dir DIR
    // Combined by OR with the site's own wire_model setting, so either one turns it on.
    bool wire_model = false;
};

// --state FILE, else the file of --device sim:FILE, else the default.
std::filesystem::path state_path(const GlobalOptions& g, const SimOptions& o) {
    // An explicit --state wins even when --device names another file.
    if (!o.state.empty()) return o.state;
    // --device sim:FILE yields that file through sim_state_path. A --device naming anything other
    // than a simulated probe is a usage error, not a quiet fallback to the default.
    if (g.device) {
        DeviceChoice choice = parse_device(*g.device);
        if (choice.kind != DeviceChoice::Kind::Sim) throw UsageError("sim: --device names no simulated probe ('" + excerpt(*g.device) + "')");
        return sim_state_path(choice);
    }
    return sim_state_path(DeviceChoice{});
}

// Only run_reset sets ignore_saved. A StateError while opening becomes a ToolError whose text
// state_error_text builds from the error and the path.
std::unique_ptr<sim::ProbeStateFile> open_state(const std::filesystem::path& path, bool ignore_saved = false) {
    try {
        sim::StateFileOptions options;
        options.ignore_saved = ignore_saved;
        return std::make_unique<sim::ProbeStateFile>(path, options);
    } catch (const sim::StateError& e) {
        throw ToolError(state_error_text(e, path));
    }
}

// A failed write ends the command with a ToolError naming the cause, instead of letting a
// sim::StateError escape.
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
    // The file was opened with ignore_saved, so the probe is in its factory state and this save
    // overwrites whatever was on disk.
    save(*file);
    std::cout << "simulated probe reset to its factory state (" << file->path().string() << ")\n";
    return kExitOk;
}

int run_set(const GlobalOptions& g, const SimOptions& o) {
    static const std::string kPrefix = "fault=";
    // rfind from position 0 is a starts-with test: "fault=open:3" passes, while "open:3" does not.
    if (o.fault.rfind(kPrefix, 0) != 0)
        throw UsageError("sim set: expected fault=LIST (e.g. fault=open:3, or fault=clear), not '" + excerpt(o.fault) + "'");
    auto file = open_state(state_path(g, o));
    try {
        // Only the text after the prefix reaches set_fault, for example "open:3" or "clear". Its
        // invalid_argument for a bad list becomes a usage error, and nothing is saved then.
        file->probe().set_fault(o.fault.substr(kPrefix.size()));
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("sim set: ") + e.what());
    }
    save(*file);
    // Read back after the save, so the line lists what the probe now holds rather than echoing the
    // argument.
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
    // Formats the status as 0x followed by upper-case hex digits, at least two; snprintf cuts
    // anything longer to the buffer.
    std::snprintf(status, sizeof status, "0x%02X", p.device_status());
    std::ostringstream os;
    // loaded() false means there was no saved state to read, so every value shown is the factory
    // one.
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
    // ServedProbe keeps nothing of its own beyond the SavingProbe built from the state file.
    explicit ServedProbe(sim::ProbeStateFile& file) : saving_(file) {}
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        auto reply = saving_.handle(request);
        // save_failure is checked after every request, and any message it holds goes to stderr.
        // The reply SavingProbe produced is returned as it is.
        if (saving_.save_failure())
            std::cerr << "ddtool: error: the simulated probe did not keep a change, its state could not be saved: "
                      << *saving_.save_failure() << std::endl;
        return reply;
    }

private:
    sim::SavingProbe saving_;
};

// Points at the serial server while run_serve runs it, so the signal handler can reach it; null at
// every other time.
hart::SerialSlaveServer* g_serial = nullptr;
// Installed for SIGINT and SIGTERM. It only asks the running server to stop and does nothing when
// no server is set.
extern "C" void stop_serial(int) {
    if (g_serial != nullptr) g_serial->stop();
}

// "HOST:PORT" or "[V6]:PORT".
std::pair<std::string, uint16_t> split_listen(const std::string& text) {
    // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:5094"
    // gives host "::1" and port 5094.
    const auto colon = text.rfind(':');
    // Rejects text with no colon, an empty host (":5094") and an empty port ("host:").
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw UsageError("sim serve: --listen takes HOST:PORT, not '" + excerpt(text) + "'");
    std::string host = text.substr(0, colon);
    // Brackets are stripped only when both are present around at least one character.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned long port = 0;
    try {
        std::size_t used = 0;
        port = std::stoul(text.substr(colon + 1), &used);
        // used must cover the whole rest of the text, so "5094x" fails, and values above 65535
        // fail too. Both end in the same port message through the catch.
        if (used != text.size() - colon - 1 || port > 65535) throw std::invalid_argument("port");
    } catch (const std::exception&) {
        throw UsageError("sim serve: --listen: '" + excerpt(text.substr(colon + 1)) + "' is not a port (0-65535)");
    }
    return {host, static_cast<uint16_t>(port)};
}

// The folder of a site's probe states: --state-dir, else "site" beside the default state file.
std::filesystem::path site_state_dir(const SimOptions& o) {
    // An explicit --state-dir is used as given.
    if (!o.state_dir.empty()) return o.state_dir;
    try {
        // default_state_path can throw a StateError, and the message then tells the user to name a
        // folder with --state-dir.
        return sim::default_state_path().parent_path() / "site";
    } catch (const sim::StateError& e) {
        throw ToolError(std::string(e.what()) + "; name a state folder with --state-dir DIR");
    }
}

// Builds one site gateway's HART-IP options from that gateway's own listen text; run_serve fills
// the same options inline for a single probe.
hart::HartIpServerOptions server_options(const SimOptions& o, const std::string& listen) {
    const auto [host, port] = split_listen(listen);
    hart::HartIpServerOptions so{.address = host, .port = port, .tcp = true, .udp = o.udp, .max_sessions = o.max_sessions};
    if (o.idle) {
        // Seconds become milliseconds, truncated: --idle 0.5 gives 500.
        so.max_inactivity_ms = static_cast<uint32_t>(*o.idle * 1000.0);
        // The minimum keeps its default unless that exceeds the new maximum, in which case it
        // drops to it, so the minimum never exceeds the maximum.
        so.min_inactivity_ms = std::min(so.min_inactivity_ms, so.max_inactivity_ms);
    }
    return so;
}

// Hosts containing a colon (IPv6) are bracketed for display: "::1" shows as "[::1]".
std::string shown_host(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// Gateways with their probes, one HART-IP server each, until Ctrl-C. Every change a client makes is
// saved in the probe's own file before it is answered.
int run_site(const SimOptions& o) {
    // Site mode refuses single-probe options rather than ignoring them.
    if (!o.serial.empty()) throw UsageError("sim serve: --serial serves one probe; a site is served over HART-IP only");
    if (!o.state.empty()) throw UsageError("sim serve: --state names one probe's file; a site keeps its probes in --state-dir");
    sim::SiteDescription site;
    try {
        if (!o.site.empty()) {
            // A site file fixes the gateways and devices itself, so the generating options are
            // refused beside it. gateways != 1 catches any explicit --gateways other than its
            // default.
            if (o.devices || o.gateways != 1 || o.other_makes != 0)
                throw UsageError("sim serve: --site describes the gateways and devices; leave out --devices, --gateways and --other-makes");
            site = sim::read_site_file(o.site);
        } else {
            // run_serve only comes here with --devices or --site, so without a site file
            // *o.devices holds a value. For example, --gateways 2 --devices 3 --other-makes 1 asks
            // for two gateways, each with three probes and one device of another make.
            site = sim::generate_site(o.gateways, *o.devices, o.other_makes, o.listen, static_cast<uint8_t>(o.per_channel));
        }
    } catch (const sim::SiteError& e) {
        // Errors in the site description, whether from the file or from generation, are reported
        // as usage errors.
        throw UsageError(std::string("sim serve: ") + e.what());
    }
    site.wire_model = site.wire_model || o.wire_model;
    const auto dir = site_state_dir(o);
    // Each gateway may hold max_sessions sessions, so the total is checked against the machine's
    // capacity: three gateways at the default 64 need room for 192.
    if (const std::size_t room = hart::hip_session_capacity(); o.max_sessions * site.gateways.size() > room)
        throw UsageError("sim serve: " + std::to_string(site.gateways.size()) + " gateways of --max-sessions " +
                         std::to_string(o.max_sessions) + " are more than this machine can hold (" + std::to_string(room) + ")");
    std::vector<std::unique_ptr<sim::SiteGatewayHost>> hosts;
    std::vector<std::unique_ptr<hart::HartIpServer>> servers;
    for (const auto& gw : site.gateways) {
        try {
            // Each host brings up one gateway with its probes, keeping their state in files under
            // dir.
            hosts.push_back(std::make_unique<sim::SiteGatewayHost>(gw, dir, site.wire_model));
        } catch (const sim::SiteError& e) {
            throw ToolError("sim serve: gateway " + gw.tag + ": " + e.what());
        }
        // Save failures inside a gateway are written to stderr as they happen.
        hosts.back()->gateway().on_save_failure = [](const std::string& what) {
            std::cerr << "ddtool: error: a simulated probe did not keep a change, its state could not be saved: " << what
                      << std::endl;
        };
        try {
            servers.push_back(std::make_unique<hart::HartIpServer>(hosts.back()->gateway(), server_options(o, gw.listen)));
        } catch (const std::exception& e) {
            throw ToolError("sim serve: gateway " + gw.tag + ": " + e.what());
        }
        // Each server is told to stop on SIGINT and SIGTERM.
        servers.back()->stop_on_signals({SIGINT, SIGTERM});
    }
    for (std::size_t i = 0; i < site.gateways.size(); ++i) {
        const auto& gw = site.gateways[i];
        const auto [host, port] = split_listen(gw.listen);
        std::size_t others = 0;
        // Counts the devices marked other_make; the remaining devices are counted as probes.
        for (const auto& d : gw.devices) others += d.other_make;
        // The printed port is the server's actual TCP port, which differs from the listen text
        // when that asked for port 0.
        std::cout << "serving gateway " << gw.tag << " on hartip://" << shown_host(host) << ':' << servers[i]->tcp_port()
                  << ": " << gw.devices.size() - others << " probes, " << others << " of another make"
                  << (site.wire_model ? ", 1200 bit/s loops" : "") << std::endl;
        // A gateway with more than 16 devices gets only its summary line, not one line per device.
        if (gw.devices.size() > 16) continue;
        for (const auto& d : gw.devices) {
            // For the site's own probes the type value puts kManufacturerId in the high byte and
            // kDeviceType in the low byte; devices of another make use kOtherDeviceType. Either
            // way it is combined with the device id.
            const auto unique = hart::unique_address(d.other_make ? sim::kOtherDeviceType
                                                                  : static_cast<uint16_t>(sim::kManufacturerId << 8 | sim::kDeviceType),
                                                     d.device_id);
            // Unary plus prints the uint8_t channel and polling address as numbers rather than as
            // characters.
            std::cout << "  " << d.tag << "  ?unique=" << hart::unique_address_text(unique) << "  channel " << +d.channel
                      << ", polling address " << +d.poll_address << (d.other_make ? " (another make)" : "") << '\n';
        }
    }
    std::cout << "state in " << dir.string() << "; Ctrl-C stops" << std::endl;
    // Every server but the first is started, then the first one runs on this thread until it is
    // stopped.
    for (std::size_t i = 1; i < servers.size(); ++i) servers[i]->start();
    servers.front()->run();
    // All servers are stopped and destroyed before any state is saved, so none of them is still
    // serving the gateways being saved.
    for (auto& server : servers) server->stop();
    servers.clear();
    int status = kExitOk;
    // Every host is saved even after one fails. Any failure sets the exit status to kExitFailed
    // and removes "state saved" from the final line.
    for (auto& h : hosts) {
        try {
            h->save_changed();  // what time did to the tanks; every change is saved already
        } catch (const sim::StateError& e) {
            std::cerr << "ddtool: error: simulated probe's state not saved: " << e.what() << std::endl;
            status = kExitFailed;
        }
    }
    std::cout << (status == kExitOk ? "stopped; state saved" : "stopped") << std::endl;
    return status;
}

int run_serve(const GlobalOptions& g, const SimOptions& o) {
    // --devices (even 0) or --site selects a site; otherwise any site-only option is refused.
    if (o.devices || !o.site.empty()) return run_site(o);
    if (o.gateways != 1 || o.other_makes != 0 || !o.state_dir.empty() || o.wire_model)
        throw UsageError("sim serve: --gateways, --other-makes, --state-dir and --wire-model serve a site: add --devices N or --site FILE");
    auto file = open_state(state_path(g, o));
    ServedProbe slave(*file);
    if (!o.serial.empty()) {
        std::unique_ptr<hart::SerialSlaveServer> server;
        try {
            server = std::make_unique<hart::SerialSlaveServer>(slave, o.serial);
        } catch (const std::exception& e) {
            throw ToolError("sim serve: " + o.serial + ": " + e.what());
        }
        // Set for stop_serial before the handlers are installed, and cleared once run returns.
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
        // Checked before the server is built, so a --max-sessions the machine cannot hold fails as
        // a usage error.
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
        // Same bracketing of IPv6 hosts as shown_host.
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        std::cout << "serving the simulated probe on hartip://" << shown << ':' << server->tcp_port();
        // The UDP address is printed only with --udp.
        if (o.udp) std::cout << " and hartip+udp://" << shown << ':' << server->udp_port();
        std::cout << " (state " << file->path().string() << "); Ctrl-C stops" << std::endl;
        server->run();
    }
    // Guarded by changed(), so a file with no outstanding change is not rewritten.
    if (file->changed()) save(*file);  // what time did to the tank; every change is saved already
    std::cout << "stopped; state saved" << std::endl;
    return kExitOk;
}

}  // namespace

Runner define_sim(CLI::App& app, const GlobalOptions& g) {
    // Held in a shared_ptr so the returned runner keeps the options alive after define_sim
    // returns. g is captured by reference and must outlive the runner.
    auto o = std::make_shared<SimOptions>();
    // Exactly one subcommand is required, so the runner reaches run_serve only when serve was the
    // one parsed.
    app.require_subcommand(1, 1);
    // --state is declared here and again on each subcommand, all bound to the same field, so it
    // works before or after the subcommand name.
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
    serve->add_option("--devices", o->devices,
                      "serve a site: this many simulated probes behind each HART-IP gateway, found with commands "
                      "74 and 84 and reached by unique address (hartip://HOST:PORT?unique=XXXXXXXXXX)")
        ->type_name("N")
        ->check(CLI::Range(0, 999));
    serve->add_option("--gateways", o->gateways, "a site of this many gateways, on consecutive ports from --listen (default 1)")
        ->type_name("G")
        ->check(CLI::Range(1, 99));
    serve->add_option("--other-makes", o->other_makes,
                      "add this many devices of another make to each gateway; they answer identity commands only")
        ->type_name("K")
        ->check(CLI::Range(0, 99));
    serve->add_option("--devices-per-channel", o->per_channel, "probes sharing one HART loop of a gateway (default 4)")
        ->type_name("M")
        ->check(CLI::Range(1, 15));
    serve->add_option("--site", o->site,
                      "serve the site this JSON file describes (see the README); each gateway listens where the file says")->type_name("FILE");
    serve->add_option("--state-dir", o->state_dir,
                      "the site's state folder, one file per probe (default: 'site' beside the default state file)")
        ->type_name("DIR");
    serve->add_flag("--wire-model", o->wire_model,
                    "a site's probes answer at the pace of their 1200 bit/s loop, one transaction at a time per channel");
    serve->add_option("--idle", o->idle,
                      "close a silent session after at most this many seconds, whatever timer its client asked for "
                      "(default 300)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.1, 3600.0));
    for (CLI::App* sub : {reset, set, show, serve})
        sub->add_option("--state", o->state, "the state file")->type_name("FILE");
    // The subcommand pointers are owned by app, and the runner tests them after parsing.
    return [&g, o, reset, set, show] {
        if (reset->parsed()) return run_reset(g, *o);
        if (set->parsed()) return run_set(g, *o);
        if (show->parsed()) return run_show(g, *o);
        return run_serve(g, *o);
    };
}

}  // namespace ddc::tool
