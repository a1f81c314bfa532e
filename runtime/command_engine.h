// The command engine: reads and writes DD variables on a connected device the way a DD host does.
// It finds the command and transaction that carry a variable (for the indexed parameter commands, the
// index value that selects it), runs the variable's pre/post actions around the exchange, checks user
// edits against handling, validity, range and enumeration, and counts what went over the wire.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/variant.h"

namespace ddc::hart {
class Transport;
}

namespace ddc::runtime {

class ReferenceHost;
class HartSender;
class HartCommandSender;
class MethodRuntime;
class RouteIndex;
struct DataSet;
struct UploadReport;
struct DownloadReport;

// Every failure of the engine: one line, naming the variable or command and the rule that failed.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Traffic of a session. Lengths count every byte on the wire, preambles included.
struct WireStats {
    std::size_t transactions = 0;
    std::size_t failed = 0;  // no reply or an unreadable one
    std::size_t request_bytes = 0;
    std::size_t reply_bytes = 0;

    // 1200 bit/s FSK: 11 bits per character (start, 8 data, odd parity, stop) and a pause per
    // transaction for the slave's turnaround and the master's gap before its next request.
    static constexpr double kBitsPerSecond = 1200.0;
    static constexpr double kBitsPerCharacter = 11.0;
    static constexpr double kLinkGapSeconds = 0.075;

    std::size_t bytes() const { return request_bytes + reply_bytes; }
    double character_seconds() const { return static_cast<double>(bytes()) * kBitsPerCharacter / kBitsPerSecond; }
    double fsk_seconds() const {
        return character_seconds() + static_cast<double>(transactions) * kLinkGapSeconds;
    }
};

// How the engine reaches a variable on the device.
struct Route {
    int command = -1;         // HART command number
    int transaction = 0;      // transaction number within the command
    std::string index_variable;  // empty when the transaction has no index item
    int index = 0;            // value the index variable takes to select the variable
    bool valid() const { return command >= 0; }
};

// Progress of a transfer: entries done so far, entries in all, the entry being handled.
using Progress = std::function<void(std::size_t done, std::size_t total, std::string_view name)>;

class DeviceSession {
public:
    // The session installs its method runtime in the host: method bodies run through it send their
    // commands over `link`.
    DeviceSession(ReferenceHost& host, std::unique_ptr<hart::Transport> link);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Polls `poll_address` with command 0 and addresses the device by its unique address from then on
    // (with as many request preambles as it asks for); then runs "set__DDC__DTM_is_online".
    void connect(int poll_address = 0);
    bool connected() const;

    // Reads one variable from the device (pre-read actions, exchange, post-read actions) and returns
    // the value the host then holds. A variable no command carries is answered from the host.
    host::Variant read(std::string_view name);
    // A user edit: refused (EngineError) when handling, validity, range or enumeration forbid it;
    // otherwise the value is stored, the post-edit actions run and, when a command carries the
    // variable, it is written to the device between its pre- and post-write actions.
    void write(std::string_view name, const host::Variant& value);
    // The check of `write` alone; an empty string when the edit is allowed, else the reason.
    std::string check_edit(std::string_view name, const host::Variant& value);

    // Transfer of the host's up/download list (transfer.h has the reports). Upload reads each entry
    // once, takes values that an earlier reply already brought, selects each element once per
    // family and puts the selectors back as read. Download refuses a data set of another device
    // type or revision, clears __DDC__abort_process before "__DDC__init_download" and stops with its
    // text, skips what the device was seen to hold already, and runs "__DDC__post_download" once
    // the device was unlocked, whatever happened after.
    UploadReport upload(const Progress& progress = {});
    DownloadReport download(const DataSet& data, const Progress& progress = {});
    // The list's values as the host holds them now, with the device's and the module's identity.
    DataSet snapshot();

    // Where the engine reads and writes a variable; an invalid route when no command carries it.
    Route read_route(std::string_view name);
    Route write_route(std::string_view name);

    WireStats stats() const;
    void reset_stats();
    // One line per exchange (command, transaction, items with values); protect codes are masked.
    void set_trace(std::function<void(std::string_view line)> sink);

    ReferenceHost& host() { return host_; }
    HartSender& sender() { return *sender_; }
    // The method runtime the session installed (its trace shows what the bodies did).
    MethodRuntime& methods() { return *runtime_; }
    hart::Transport& link() { return *link_; }

private:
    friend class Transfer;
    void require_connected() const;
    RouteIndex& routes();
    // Runs the variable's actions of one list (host::ActionList); a command they send that fails
    // ends the operation with an EngineError naming the action and the variable.
    void run_actions(const std::string& variable, int which);
    void run_method(const std::string& method, const std::string& purpose);
    void exchange_route(const std::string& name, const Route& route, bool write);

    ReferenceHost& host_;
    std::unique_ptr<hart::Transport> link_;
    std::unique_ptr<HartSender> sender_;
    std::shared_ptr<HartCommandSender> method_sender_;
    std::unique_ptr<MethodRuntime> runtime_;
    std::unique_ptr<RouteIndex> routes_;
    bool connected_ = false;
};

// A transport to a built-in device: "sim" is the simulated probe (seed varies its measured values).
// Throws EngineError for an unknown kind.
std::unique_ptr<hart::Transport> open_device(std::string_view kind, unsigned seed = 1);

}  // namespace ddc::runtime
