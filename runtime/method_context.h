// The reference host's method runtime: the MethodContext (with its UnitTable view) that method
// bodies work through, a pluggable command sender, and a trace of every call a run makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/services.h"
#include "runtime/reference_host.h"
#include "runtime/session_types.h"

namespace ddc::runtime {

// One status handling call as a body made it ("SetHandlingMask1" ... "SetHandling3").
struct HandlingSetting {
    std::string op;
    std::optional<std::int32_t> mask;
    std::int32_t action = 0;
    bool operator==(const HandlingSetting&) const = default;
};

struct CommandOutcome {
    std::int32_t status = 0;
    bool aborted = false;
};

// Carries out SendCommand for a context. The device session plugs in here; without a device
// the DevicelessSender answers.
class CommandSender {
public:
    virtual ~CommandSender() = default;
    // Returns after the exchange; `handling` holds the invocation's settings, in the order made.
    virtual CommandOutcome send(std::int16_t command, const std::vector<HandlingSetting>& handling) = 0;
};

// No device: every command succeeds and leaves values as they are, except those listed, which
// abort the invocation.
class DevicelessSender final : public CommandSender {
public:
    explicit DevicelessSender(std::set<int> abort_on = {}) : abort_on_(std::move(abort_on)) {}
    CommandOutcome send(std::int16_t command, const std::vector<HandlingSetting>&) override {
        return {.status = 0, .aborted = abort_on_.count(command) != 0};
    }

private:
    std::set<int> abort_on_;
};

// One row the module handed to UnitTable.AddEntry (labels and texts as UTF-8).
struct UnitTableEntry {
    std::int32_t index;
    double factor;
    double offset;
    std::string label;
    std::string text;
};

// A trace argument or result. Protect codes never get here in the clear: they are replaced by the
// string "***" when recorded.
using TraceValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

// One call made on the host during a run. ExecuteMethodBody stands for an abort method the module
// ran while processing an abort; its calls are nested.
struct TraceCall {
    std::string op;
    std::vector<TraceValue> args;
    std::optional<TraceValue> result;  // IntegerValue, Aborted, AbortMethods
    std::optional<bool> aborted;       // SendCommand: the outcome of this command
    std::optional<std::int32_t> status;  // SendCommand
    std::optional<bool> in_abort;      // ExecuteMethodBody
    std::vector<TraceCall> calls;      // ExecuteMethodBody
};

// The value a run left in a variable it assigned; protect codes are masked (no value kept).
struct AssignedValue {
    std::string name;
    host::Variant value;
    bool masked = false;
};

// Shown in place of an access code (a secret of the host's device profile) in traces, the host's
// call log, errors and data sets.
inline constexpr std::string_view kMaskedText = "***";

// Method runtime of one ReferenceHost. Installs itself as the host's method context factory for its
// lifetime; every context it makes records into this object's trace and uses its sender.
class MethodRuntime {
public:
    explicit MethodRuntime(ReferenceHost& host, std::shared_ptr<CommandSender> sender = nullptr);
    ~MethodRuntime();
    MethodRuntime(const MethodRuntime&) = delete;
    MethodRuntime& operator=(const MethodRuntime&) = delete;

    void set_sender(std::shared_ptr<CommandSender> sender);
    // What AbortMethods returns (method names, in order).
    void set_abort_methods(std::vector<std::string> names) { abort_methods_ = std::move(names); }
    const std::vector<std::string>& abort_methods() const { return abort_methods_; }

    // Runs one method through ExecuteMethodBody with the registered method object as Obj. Kernel
    // calls go through a recording wrapper so GetMethod shows in the trace. Host errors propagate.
    void run(std::string_view method, Bool16& in_abort);

    // The trace of everything run since construction or clear_trace(), top-level calls in order.
    std::vector<TraceCall> trace() const;
    // Variables assigned by the bodies (AssignInteger, AssignLong, AssignVariable destination),
    // in first-assignment order, with the values they hold now.
    std::vector<AssignedValue> assigned_values();
    void clear_trace();
    // Whether runs are traced (on unless turned off; a device session keeps no trace unless asked,
    // so long sessions do not grow).
    void set_tracing(bool on) { tracing_ = on; }

    // Host side of the unit table: every AddEntry in call order.
    const std::vector<UnitTableEntry>& unit_table() const { return unit_table_; }

    ReferenceHost& host() { return host_; }

    // Access codes are recorded in the trace as "***" unless this is on (an engineer's explicit
    // opt-in on a bench); the host's call log masks them either way.
    void set_reveal_codes(bool on) { reveal_codes_ = on; }
    bool reveal_codes() const { return reveal_codes_; }

private:
    friend class MethodContextImpl;
    friend class TracingKernel;

    // Flat record: each call belongs to the context that made it (0: outside any context); a
    // context's own ExecuteMethodBody record opens it under its parent.
    struct Event {
        int owner;
        int opens = 0;  // id of the context this record opens, or 0
        TraceCall call;
    };

    Ref<MethodContext> make_context(Unknown* obj, const Str& name);
    int open_context(const std::string& method);
    void close_context(int id);
    void record(int owner, TraceCall call);
    int trace_owner(int context) const;
    int innermost() const { return live_.empty() ? 0 : live_.back().owner; }
    void assigned(const std::string& name);
    std::vector<TraceCall> build(int owner) const;

    ReferenceHost& host_;
    std::shared_ptr<CommandSender> sender_;
    std::vector<std::string> abort_methods_;
    bool reveal_codes_ = false;
    std::vector<Event> events_;
    struct Live {
        int id;
        int owner;  // where its calls are recorded: 0 for a top-level context
    };
    std::vector<Live> live_;  // contexts alive, oldest first
    int next_id_ = 1;
    std::vector<std::string> assigned_;
    std::vector<UnitTableEntry> unit_table_;
    bool tracing_ = true;
};

// Decides whether an outcome aborts a method invocation.
//
// Settings come in three classes: 1 the response code (7 bits), 2 the device status byte (8 bits),
// 3 communication (no reply, a malformed reply, the communication status byte). Actions: 0 go on
// (the outcome is ignored), anything else aborts. SetHandlingN(action) sets the action of the whole
// class; SetHandlingMaskN(mask, action) the action of the masked bits, which takes precedence over
// the class action whatever the order of the calls. Without a setting: a response code of an error
// type (or one the command does not list) aborts, warnings do not; device status bits do not;
// communication faults abort.
bool handling_aborts(const std::vector<HandlingSetting>& settings, const Exchange& outcome);

}  // namespace ddc::runtime
