// A link that misbehaves on purpose, for tests and for practising against the
// simulated probe: wraps another Transport (or a Slave, through an in-memory
// link it owns) and injects a fault into chosen transactions.
//
//   hart::FaultLink link(probe, hart::parse_link_faults("k=12:no-reply,every=5:busy"));
//
// Fault list: rules separated by commas, each WHEN:MODE. The first rule that matches
// a transaction applies; transactions are counted from 1 over every exchange.
//   WHEN   k=N        the N-th transaction only
//          every=N    transactions N, 2N, 3N, ...
//          from=N     the N-th transaction and every one after it
//          cmd=C      every transaction carrying command C (0..255)
//          all        every transaction
//   MODE   (whether the device sees the request decides whether it acts on it)
//          lost-request      the device never sees the request; no reply
//          no-reply          the device acts on the request; its reply is lost
//          corrupt           the device acts; one reply byte is damaged (the check byte then fails)
//          truncate          the device acts; the reply stops half-way
//          status-only       the device acts; the reply carries only response code and status
//          busy              the device does not act; it answers response code 32
//          delayed-initiated the device does not act; response code 33
//          delayed-running   the device does not act; response code 34
//          delayed-dead      the device does not act; response code 35
//          wrong-address     the device acts; the reply comes from another device's address
//          disconnect        the device never sees the request; the connection drops (transport error)
//          slow              the device acts; the reply comes after the master gave up (time-out)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/transport.h"

namespace ddc::hart {

enum class LinkFault : uint8_t {
    LostRequest, LostReply, Corrupt, Truncate, StatusOnly, Busy, DelayedInitiated, DelayedRunning,
    DelayedDead, WrongAddress, Disconnect, Slow,
};

// Name of a mode in a fault list ("no-reply" for LostReply) and back.
std::string_view link_fault_name(LinkFault fault);
std::optional<LinkFault> link_fault_from_name(std::string_view name);
// Whether the device receives the request under this fault.
bool device_sees_request(LinkFault fault);

// Error texts of the failing exchanges, as the other transports report them.
inline constexpr std::string_view kNoReplyError = "no reply";
inline constexpr std::string_view kDisconnectedError = "connection dropped";
inline constexpr std::string_view kTimeoutError = "timed out waiting for the reply";

// What a rule sees of a transaction.
struct TransactionInfo {
    std::size_t k = 0;                 // 1-based
    std::optional<uint8_t> command;    // when the request decodes
    std::span<const uint8_t> request;  // the encoded request
};

struct LinkFaultRule {
    std::function<bool(const TransactionInfo&)> when;
    LinkFault mode = LinkFault::LostReply;
    std::string text;  // the fault item as written, for reports
};

LinkFaultRule fault_at(std::size_t k, LinkFault mode);
LinkFaultRule fault_every(std::size_t n, LinkFault mode);
LinkFaultRule fault_from(std::size_t k, LinkFault mode);

// Parses a fault list (see above); throws std::invalid_argument naming the bad rule.
std::vector<LinkFaultRule> parse_link_faults(std::string_view fault_list);

class FaultLink final : public Transport {
public:
    FaultLink(Transport& inner, std::vector<LinkFaultRule> rules = {});
    FaultLink(Slave& slave, std::vector<LinkFaultRule> rules = {});  // owns an in-memory link to it

    ExchangeResult exchange(std::span<const uint8_t> request) override;

    void add(LinkFaultRule rule) { rules_.push_back(std::move(rule)); }
    void clear() { rules_.clear(); }
    std::size_t transactions() const { return count_; }

    struct Injection {
        std::size_t k;
        LinkFault mode;
    };
    const std::vector<Injection>& injected() const { return injected_; }

private:
    std::unique_ptr<Transport> owned_;
    Transport& inner_;
    std::vector<LinkFaultRule> rules_;
    std::size_t count_ = 0;
    uint8_t last_status_ = 0;  // device status of the last sound reply, for synthesised replies
    std::vector<Injection> injected_;
};

}  // namespace ddc::hart
