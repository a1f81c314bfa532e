/*
 * Wraps a Transport and injects faults into chosen exchanges. A fault list is parsed into rules,
 * each pairing a test on the transaction with a LinkFault mode. exchange numbers every call,
 * applies the first rule whose test matches, and then either passes the request to the inner link
 * or withholds it. It then replaces or damages the reply, or replaces it with a transport error.
 * The device status of the last reply that passed untouched is kept so that synthesised busy or
 * delayed replies carry a plausible status byte.
 */
#include "hart/fault_link.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "hart/frame.h"
#include "support/text.h"

namespace ddc::hart {
namespace {

struct Named {
    LinkFault fault;
    std::string_view name;
};
// One entry per LinkFault mode. Lookups in both directions and the mode list in parse errors all
// scan this table.
constexpr std::array<Named, 12> kNames{{
    {LinkFault::LostRequest, "lost-request"},
    {LinkFault::LostReply, "no-reply"},
    {LinkFault::Corrupt, "corrupt"},
    {LinkFault::Truncate, "truncate"},
    {LinkFault::StatusOnly, "status-only"},
    {LinkFault::Busy, "busy"},
    {LinkFault::DelayedInitiated, "delayed-initiated"},
    {LinkFault::DelayedRunning, "delayed-running"},
    {LinkFault::DelayedDead, "delayed-dead"},
    {LinkFault::WrongAddress, "wrong-address"},
    {LinkFault::Disconnect, "disconnect"},
    {LinkFault::Slow, "slow"},
}};

// Response codes that busy and the delayed modes put in a reply built here; any other mode yields
// nullopt.
std::optional<uint8_t> synthesised_code(LinkFault f) {
    switch (f) {
        case LinkFault::Busy: return 32;
        case LinkFault::DelayedInitiated: return 33;
        case LinkFault::DelayedRunning: return 34;
        case LinkFault::DelayedDead: return 35;
        default: return std::nullopt;
    }
}

// Accepts only a whole decimal number with nothing after it. Empty text, trailing characters
// ("12x") and values too large for size_t all give nullopt.
std::optional<std::size_t> whole_number(std::string_view s) {
    std::size_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

using support::trim;

std::string mode_list() {
    std::string out;
    for (const auto& n : kNames) out += (out.empty() ? "" : ", ") + std::string(n.name);
    return out;
}

// Parses one WHEN:MODE item such as "k=12:no-reply": when is "k=12", key "k", n = 12, mode
// LostReply. Every error throws std::invalid_argument quoting the item.
LinkFaultRule parse_rule(std::string_view item) {
    const auto bad = [&](const std::string& why) {
        return std::invalid_argument("link fault \"" + std::string(item) + "\": " + why);
    };
    // The last colon separates the mode, so everything before it is WHEN.
    const auto colon = item.rfind(':');
    if (colon == std::string_view::npos) throw bad("expected WHEN:MODE, e.g. k=12:no-reply");
    const auto when = item.substr(0, colon);
    const auto mode = link_fault_from_name(item.substr(colon + 1));
    if (!mode) throw bad("unknown mode (modes: " + mode_list() + ")");

    LinkFaultRule rule{.when = nullptr, .mode = *mode, .text = std::string(item)};
    if (when == "all") {
        rule.when = [](const TransactionInfo&) { return true; };
        return rule;
    }
    const auto eq = when.find('=');
    const auto key = when.substr(0, eq);
    // Without '=' (for example "k12") n stays empty and the item is rejected.
    const auto n = eq == std::string_view::npos ? std::nullopt : whole_number(when.substr(eq + 1));
    if (!n) throw bad("expected k=N, every=N, from=N, cmd=C or all before the mode");
    if (key == "cmd") {
        if (*n > 255) throw bad("a command number is 0 to 255");
        const auto command = static_cast<uint8_t>(*n);
        rule.when = [command](const TransactionInfo& t) { return t.command == command; };
        return rule;
    }
    // This check comes after the cmd branch, so cmd=0 is accepted while k=0, every=0 and from=0
    // are rejected.
    if (*n == 0) throw bad("transactions are counted from 1");
    // Reuses the builders' test but keeps the item as written in text instead of the builder's
    // canonical text.
    if (key == "k") return LinkFaultRule{fault_at(*n, *mode).when, *mode, rule.text};
    if (key == "every") return LinkFaultRule{fault_every(*n, *mode).when, *mode, rule.text};
    if (key == "from") return LinkFaultRule{fault_from(*n, *mode).when, *mode, rule.text};
    throw bad("expected k=N, every=N, from=N, cmd=C or all before the mode");
}

// Index of the delimiter: the first byte after the preambles.
std::size_t frame_start(std::span<const uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] == kPreamble) ++i;
    return i;
}

}  // namespace

// "?" for a value not in kNames.
std::string_view link_fault_name(LinkFault fault) {
    for (const auto& n : kNames)
        if (n.fault == fault) return n.name;
    return "?";
}

std::optional<LinkFault> link_fault_from_name(std::string_view name) {
    for (const auto& n : kNames)
        if (n.name == name) return n.fault;
    return std::nullopt;
}

// False for lost-request and disconnect, and for every mode that has a synthesised code, since
// those replies are built without the device acting.
bool device_sees_request(LinkFault fault) {
    return fault != LinkFault::LostRequest && fault != LinkFault::Disconnect && !synthesised_code(fault);
}

LinkFaultRule fault_at(std::size_t k, LinkFault mode) {
    return {[k](const TransactionInfo& t) { return t.k == k; }, mode,
            "k=" + std::to_string(k) + ":" + std::string(link_fault_name(mode))};
}

// n == 0 would divide by zero, so such a rule never matches.
LinkFaultRule fault_every(std::size_t n, LinkFault mode) {
    return {[n](const TransactionInfo& t) { return n != 0 && t.k % n == 0; }, mode,
            "every=" + std::to_string(n) + ":" + std::string(link_fault_name(mode))};
}

LinkFaultRule fault_from(std::size_t k, LinkFault mode) {
    return {[k](const TransactionInfo& t) { return t.k >= k; }, mode,
            "from=" + std::to_string(k) + ":" + std::string(link_fault_name(mode))};
}

// Splits on commas and trims each item. An empty item, as in "k=1:busy,," or an empty list, throws
// rather than being skipped.
std::vector<LinkFaultRule> parse_link_faults(std::string_view fault_list) {
    std::vector<LinkFaultRule> rules;
    while (true) {
        const auto comma = fault_list.find(',');
        const auto item = trim(fault_list.substr(0, comma));
        if (item.empty()) throw std::invalid_argument("link fault: empty rule in \"" + std::string(fault_list) + "\"");
        rules.push_back(parse_rule(item));
        if (comma == std::string_view::npos) break;
        fault_list.remove_prefix(comma + 1);
    }
    return rules;
}

FaultLink::FaultLink(Transport& inner, std::vector<LinkFaultRule> rules) : inner_(inner), rules_(std::move(rules)) {}

// owned_ is declared before inner_, so the in-memory link exists before inner_ is bound to it.
FaultLink::FaultLink(Slave& slave, std::vector<LinkFaultRule> rules)
    : owned_(std::make_unique<InMemoryLink>(slave)), inner_(*owned_), rules_(std::move(rules)) {}

ExchangeResult FaultLink::exchange(std::span<const uint8_t> request) {
    const auto decoded = decode(request);
    // count_ grows on every exchange, faulted or not, so k is the 1-based position among all
    // exchanges. command is present only when the request decodes.
    const TransactionInfo info{.k = ++count_,
                               .command = decoded.ok() ? std::optional(decoded.frame.command) : std::nullopt,
                               .request = request};
    // Rules are tried in order. A rule with no test is skipped, and the first match wins.
    const LinkFaultRule* rule = nullptr;
    for (const auto& r : rules_)
        if (r.when && r.when(info)) {
            rule = &r;
            break;
        }

    ExchangeResult result;
    if (!rule) {
        result = inner_.exchange(request);
    } else {
        const LinkFault mode = rule->mode;
        injected_.push_back({info.k, mode});
        // The device acts only in modes where it sees the request. Otherwise result stays default
        // and is overwritten below.
        if (device_sees_request(mode)) result = inner_.exchange(request);
        if (const auto code = synthesised_code(mode)) {
            // The device declines without acting; it can only do so for a request it understood.
            if (decoded.ok()) {
                Address from = decoded.frame.address;
                // A synthesised reply answers from the request's address with burst cleared and
                // the last sound status. encode may throw if that address is out of range.
                from.burst = false;
                result.reply = encode(make_reply(from, decoded.frame.command, *code, last_status_));
            } else {
                result.error = kNoReplyError;
            }
        } else if (mode == LinkFault::LostRequest || mode == LinkFault::LostReply) {
            result = {.reply = {}, .error = std::string(kNoReplyError)};
        } else if (mode == LinkFault::Disconnect) {
            result = {.reply = {}, .error = std::string(kDisconnectedError)};
        } else if (mode == LinkFault::Slow) {
            result = {.reply = {}, .error = std::string(kTimeoutError)};
        } else if (result.ok()) {
            auto& reply = result.reply;
            // Index of the frame's middle byte, counted from the delimiter. For 5 preambles and a
            // 12-byte frame, start is 5 and middle is 5 + 12/2 = 11.
            const std::size_t start = frame_start(reply);
            const std::size_t middle = start + (reply.size() - start) / 2;
            // Accepts replies with as few as one preamble. The count is then clamped into 5..20
            // because encode throws outside that range.
            auto frame = decode(reply, {.min_preambles = 1, .max_preambles = kMaxPreambles});
            frame.frame.preambles = std::clamp(frame.frame.preambles, kMinPreambles, kMaxPreambles);
            switch (mode) {
                case LinkFault::Corrupt:
                    // Flipping bit 0x10 of one frame byte leaves the check byte stale, so decoding
                    // the reply fails.
                    if (middle < reply.size()) reply[middle] ^= 0x10;
                    break;
                // Keeps the preambles and the first half of the frame, dropping the check byte.
                case LinkFault::Truncate: reply.resize(middle); break;
                case LinkFault::StatusOnly:
                    if (frame.ok()) {
                        // Keeps at most response code and device status. Re-encoding gives the
                        // shortened frame a correct byte count and check byte.
                        frame.frame.data.resize(std::min<std::size_t>(frame.frame.data.size(), 2));
                        reply = encode(frame.frame);
                    }
                    break;
                case LinkFault::WrongAddress:
                    if (frame.ok()) {
                        auto& a = frame.frame.address;
                        // Either flips the low bit of the device id, or moves the polling address
                        // up by one with wrap-around (15 becomes 0). Re-encoding keeps the frame
                        // otherwise valid.
                        if (a.is_long) a.device_id ^= 0x000001;
                        else a.poll_address = static_cast<uint8_t>((a.poll_address + 1) & kPollMask);
                        reply = encode(frame.frame);
                    }
                    break;
                default: break;
            }
        }
    }
    // Only replies from un-faulted exchanges update last_status_, so injected damage never becomes
    // the status used in synthesised replies.
    if (!rule && result.ok()) {
        const auto sound = decode(result.reply, {.min_preambles = 1, .max_preambles = kMaxPreambles});
        if (sound.ok()) last_status_ = sound.frame.device_status();
    }
    record(request.size(), result);
    return result;
}

}  // namespace ddc::hart
