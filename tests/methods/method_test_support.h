// A linked reference host with the method runtime, and the local and device variables the method
// bodies touch (registered here as plain host variables when the module does not register them).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"
#include "runtime/method_context.h"
#include "support/linked_host.h"

namespace ddc::test {

// Gives method-body tests a linked host in which all the variables below exist and start at zero.
// The MethodTest constructor registers any name the module lacks as a plain variable, then zeroes
// every name. A test installs a RecordingSender through device() before run(), so each command a
// body sends is captured along with the watched variables' values at that moment. calls() turns
// the runtime trace into "Op(arg, arg)" strings so whole sequences can be compared.
inline constexpr std::string_view kBodyVariables[] = {
    "UpDownloadMode", "__DDC__abort_process", "__DDC__INVOKEFUNCTIONID", "__DDC__DTM_is_online",
    "RESETING_LOCAL", "varIdx", "write_protect", "parCustodyMode", "parProtectCode",
    "parProtectCode_DEVICE", "parProtectCode_BACKUP", "ClearMemory", "ClearMemory_DEVICE",
    "parCalibrationSelect", "parCalibrationSelect_DEVICE", "ElementPoint", "parPVUpperSensorLimit",
    "parPVUpperSensorLimit_DIAGNOSTIC",
};

// Sends nothing; remembers each command with the values the request would carry at that moment.
class RecordingSender final : public runtime::CommandSender {
public:
    // One recorded command. values holds the watched variables as they stood when the command was
    // sent, not after the body finished.
    struct Sent {
        int command;
        std::vector<double> values;  // of `watched`, in order
    };
    // watched names are looked up through host_ at every send, so the host must outlive the
    // sender.
    RecordingSender(runtime::ReferenceHost& host, std::vector<std::string> watched, std::set<int> abort_on)
        : host_(host), watched_(std::move(watched)), abort_on_(std::move(abort_on)) {}
    // Reads the watched values before recording them, so they show what the body had committed by
    // then. The status is always 0, and Aborted is true only for commands listed in abort_on.
    runtime::CommandOutcome send(std::int16_t command, const std::vector<runtime::HandlingSetting>&) override {
        Sent s{command, {}};
        for (const auto& n : watched_) s.values.push_back(host_.value(n).as_double());
        sent.push_back(std::move(s));
        return {.status = 0, .aborted = abort_on_.count(command) != 0};
    }
    // Command numbers in send order, without their values.
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const auto& s : sent) out.push_back(s.command);
        return out;
    }
    // Public so tests can index individual sends, such as sent[1] for the second command.
    std::vector<Sent> sent;

private:
    runtime::ReferenceHost& host_;
    std::vector<std::string> watched_;
    std::set<int> abort_on_;
};

class MethodTest : public ::testing::Test {
protected:
    // Variables the module already registers are kept as they are, and only missing names get a
    // new variable. Its item ref is set to the name with 0 as the second argument.
    MethodTest() {
        for (std::string_view name : kBodyVariables) {
            if (host->is_registered(name, host::ItemKind::Variable)) continue;
            host::Ref<host::Variable> v = host->factory()->NewVariable();
            host::Ref<host::ItemRef> ref = host->factory()->NewItemRef();
            ref->Init(host::u16(name), 0);
            v->SetRef(ref.get());
            host->register_item(v.get());
        }
        // Every body variable, the module's own included, is set to i4 0, so each test starts from
        // zero.
        for (std::string_view name : kBodyVariables) host->set_value(name, host::Variant::i4(0));
    }

    // Commands in `abort_on` leave Aborted true; every command is recorded with the watched values.
    RecordingSender& device(std::set<int> abort_on = {}, std::vector<std::string> watched = {}) {
        // sender keeps a raw pointer to the object the runtime holds through the shared pointer.
        // Calling device() again points it at the new sender.
        auto s = std::make_shared<RecordingSender>(*host, std::move(watched), std::move(abort_on));
        sender = s.get();
        rt.set_sender(std::move(s));
        return *sender;
    }

    // flag is a copy passed to the runtime, and the check afterwards fails the test if the method
    // body changed it.
    void run(std::string_view method, host::Bool16 in_abort = host::kFalse) {
        host::Bool16 flag = in_abort;
        rt.run(method, flag);
        EXPECT_EQ(flag, in_abort) << "InAbort must never be written";
    }

    // Values are always stored as i4, so set() cannot reach a fractional value.
    void set(std::string_view name, int v) { host->set_value(name, host::Variant::i4(v)); }
    double value(std::string_view name) { return host->value(name).as_double(); }

    // The MethodContext and UnitTable calls of the top-level body, "Op(arg, arg)".
    std::vector<std::string> calls() const { return flatten(rt.trace()); }
    // Joins each call as "Op(a, b)", with each argument shown by its own overload. For example,
    // AssignLong with "varIdx" and 83 becomes "AssignLong(varIdx, 83)".
    static std::vector<std::string> flatten(const std::vector<runtime::TraceCall>& trace) {
        std::vector<std::string> out;
        for (const auto& c : trace) {
            std::string s = c.op + "(";
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                if (i) s += ", ";
                std::visit([&](const auto& a) { s += show(a); }, c.args[i]);
            }
            out.push_back(s + ")");
        }
        return out;
    }

    // host must be declared before rt, because rt is built from *host and members are initialised
    // in declaration order.
    std::unique_ptr<runtime::ReferenceHost> host = linked_host();
    runtime::MethodRuntime rt{*host};
    // Stays null until a test calls device().
    RecordingSender* sender = nullptr;

private:
    static std::string show(bool b) { return b ? "true" : "false"; }
    static std::string show(std::int64_t v) { return std::to_string(v); }
    // std::to_string prints six decimals, so trailing zeros and then a bare point are stripped.
    // For example, 1.800000 becomes "1.8", 17.777800 becomes "17.7778" and 255.000000 becomes
    // "255".
    static std::string show(double v) {
        std::string s = std::to_string(v);
        while (s.size() > 1 && s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    }
    static std::string show(const std::string& v) { return v; }
    // Lists are shown as "[a,b]" with no spaces. The check on s.size() > 1 puts a comma before
    // every element except the first.
    static std::string show(const std::vector<std::string>& v) {
        std::string s = "[";
        for (const auto& x : v) s += (s.size() > 1 ? "," : "") + x;
        return s + "]";
    }
};

}  // namespace ddc::test
