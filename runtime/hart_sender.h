// Puts DD commands on a HART link: computes the command's attributes at the moment of sending,
// builds the request from the variables' current values, exchanges it and stores the reply into
// the variables. Also the method runtime's command sender, which judges each outcome against the
// status handling settings the method body made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/transport.h"
#include "runtime/command_engine.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"

namespace ddc::runtime {

// What the wire form of a variable follows from: its VarType kind and size.
struct WireType {
    int kind = 0;      // 0 FLOAT, 2 INTEGER, 3 UNSIGNED, 4 ENUMERATED, 5 BIT_ENUMERATED, 8 PACKED_ASCII, 11 DATE
    int size = 0;      // DD size: bytes, or characters for PACKED_ASCII
    std::size_t bytes() const;
};

// Host values of the wire types: FLOAT r4; the integer kinds i4; PACKED_ASCII a string without
// trailing blanks; DATE the string "YYYY-MM-DD".
void encode_value(hart::Writer& out, const WireType& type, const host::Variant& value);
host::Variant decode_value(std::span<const std::uint8_t> bytes, const WireType& type);
// The value converted to the host's kind for the type; throws EngineError when it cannot be.
host::Variant coerce_value(const WireType& type, const host::Variant& value, std::string_view name);
bool parse_date(std::string_view text, hart::Date& out);
// The first text of a multi-language string: its "|en|" segment, else the untagged default.
std::string default_language(const std::string& text);

// The outcome of one exchange as the device gave it.
struct Exchange {
    int command = -1;
    int transaction = 0;
    bool replied = false;         // a well-formed reply to this request arrived
    std::string error;            // link or frame fault, short reply; empty when none
    bool comm_error = false;      // the device reported a communication error (first status bit 7)
    std::uint8_t response_code = 0;
    int response_type = 0;        // ResponseCode.Type of the code in this command; 6 when unlisted
    std::string response_text;    // default-language description of a non-zero code
    std::uint8_t device_status = 0;
    std::uint8_t comm_status = 0;

    // The host's own judgement: the command did what it was sent for.
    bool ok() const { return replied && error.empty() && !comm_error && response_type < 3; }
    // One line: why the command did not succeed.
    std::string reason() const;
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

class HartSender {
public:
    HartSender(ReferenceHost& host, hart::Transport& link);

    void set_address(const hart::Address& address) { address_ = address; }
    const hart::Address& address() const { return address_; }
    void set_request_preambles(std::size_t n);

    // Computes the command now, sends `transaction` and stores the reply. Throws EngineError when
    // the module has no such command or transaction.
    Exchange send(int command, int transaction);
    // The transaction a method means by a command number: 1 for the indexed parameter commands,
    // otherwise the command's only (first) transaction.
    int method_transaction(int command);
    // Name of the command with that number (computed once per sender); empty when none.
    const std::string& command_name(int number);

    const WireStats& stats() const { return stats_; }
    void reset_stats() { stats_ = {}; }
    void set_trace(std::function<void(std::string_view)> sink) { trace_ = std::move(sink); }

    // Variables stored from replies since the last clear (transfers skip what is already fresh).
    const std::unordered_set<std::string>& stored() const { return stored_; }
    void clear_stored() { stored_.clear(); }
    // The value the device was last seen to hold (read from it or written to it by this sender);
    // null when unknown.
    const host::Variant* device_value(const std::string& variable) const {
        auto it = known_.find(variable);
        return it == known_.end() ? nullptr : &it->second;
    }
    // Outcomes of exchanges since the last take (the engine judges method-sent commands by them).
    std::vector<Exchange> take_outcomes() { return std::exchange(outcomes_, {}); }

    const WireType& wire_type(const std::string& variable);

private:
    struct Item {
        bool constant = false;
        int value = 0;          // constants
        std::string variable;   // references
        int mask = 0;
    };
    // Computes the command, keeping the module's reports out of the host's error log.
    Ref<host::Command> compute(const std::string& name, std::vector<std::string>* reports);
    void collect(host::DataItemList* list, std::vector<Item>& out);
    std::vector<std::uint8_t> encode_request(const std::vector<Item>& items);
    void store_reply(const std::vector<Item>& items, std::span<const std::uint8_t> data,
                     const std::string& index_variable, Exchange& out);
    void trace(const Exchange& ex, const std::vector<Item>& request, const std::vector<Item>& reply);

    ReferenceHost& host_;
    hart::Transport& link_;
    hart::Address address_ = hart::Address::short_form(0);
    std::size_t preambles_ = hart::kMinPreambles;
    WireStats stats_;
    std::function<void(std::string_view)> trace_;
    std::unordered_map<int, std::string> names_;
    bool names_built_ = false;
    std::unordered_map<int, int> method_tx_;
    std::unordered_map<std::string, WireType> types_;
    std::unordered_set<std::string> stored_;
    std::unordered_map<std::string, host::Variant> known_;
    std::vector<Exchange> outcomes_;
};

// The method runtime's sender: SendCommand from a body goes out through a HartSender.
class HartCommandSender final : public CommandSender {
public:
    explicit HartCommandSender(HartSender& sender) : sender_(sender) {}
    CommandOutcome send(std::int16_t command, const std::vector<HandlingSetting>& handling) override;

private:
    HartSender& sender_;
};

}  // namespace ddc::runtime
