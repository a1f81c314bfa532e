// Transports move encoded frames between a master and a slave. They only carry
// bytes; framing is the caller's (see frame.h). An in-memory link serves the
// simulator in-process; HART-IP over TCP and an FSK modem on a serial port fit
// behind the same interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ddc::hart {

// The one link-time model of the host, used for every wire-time estimate (plans, reports):
// a 1200 bit/s FSK loop; each character is a start bit, 8 data bits, odd parity and a stop bit;
// frames carry the preambles each side asks for (they are counted as bytes); between two
// transactions the line is idle for the standard gap of 8 character times (73.3 ms).
inline constexpr double kFskBitsPerSecond = 1200.0;
inline constexpr double kBitsPerCharacter = 11.0;
inline constexpr double kLinkGapCharacters = 8.0;
inline constexpr double kLinkGapSeconds = kLinkGapCharacters * kBitsPerCharacter / kFskBitsPerSecond;

// Traffic of a link or a session. Lengths count every byte on the wire, preambles included.
struct WireStats {
    std::size_t transactions = 0;
    std::size_t unanswered = 0;     // no reply, or (counted by the host's sender) an unreadable one
    std::size_t retries = 0;        // reads the host's sender asked again (busy, delayed, lost)
    std::size_t request_bytes = 0;
    std::size_t reply_bytes = 0;

    std::size_t bytes() const { return request_bytes + reply_bytes; }
    // Seconds the characters alone occupy a 1200 bit/s FSK loop.
    double character_seconds() const {
        return static_cast<double>(bytes()) * kBitsPerCharacter / kFskBitsPerSecond;
    }
    // Seconds the same traffic would occupy the loop, link gaps included.
    double fsk_seconds() const {
        return character_seconds() + static_cast<double>(transactions) * kLinkGapSeconds;
    }
    // The traffic since `before` was taken.
    WireStats since(const WireStats& before) const {
        return {.transactions = transactions - before.transactions,
                .unanswered = unanswered - before.unanswered,
                .retries = retries - before.retries,
                .request_bytes = request_bytes - before.request_bytes,
                .reply_bytes = reply_bytes - before.reply_bytes};
    }
};

struct ExchangeResult {
    std::vector<uint8_t> reply;  // the encoded reply frame
    std::string error;           // e.g. "no reply"; empty on success
    bool ok() const { return error.empty(); }
};

class Transport {
public:
    virtual ~Transport() = default;
    // Sends one encoded request frame and waits for the encoded reply.
    virtual ExchangeResult exchange(std::span<const uint8_t> request) = 0;
    const WireStats& stats() const { return stats_; }
    void reset_stats() { stats_ = {}; }

protected:
    void record(std::size_t request_len, const ExchangeResult& result);

private:
    WireStats stats_;
};

// A reply and how long after the request it may leave: a device behind a slow link (a 1200 bit/s
// loop behind a gateway) answers late, and a server waits for it on a timer, serving others meanwhile.
struct TimedReply {
    std::optional<std::vector<uint8_t>> reply;  // nullopt: silence
    std::chrono::steady_clock::duration delay{};
};

// The device end of a link: takes an encoded request, returns an encoded reply
// or nothing when it stays silent (not addressed, malformed frame).
class Slave {
public:
    virtual ~Slave() = default;
    virtual std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) = 0;
    // The same with the time the answer takes; links that carry frames at once ignore it.
    virtual TimedReply handle_timed(std::span<const uint8_t> request) { return {handle(request), {}}; }
};

// Hands each frame to a slave in the same process. The slave must outlive the link.
class InMemoryLink final : public Transport {
public:
    explicit InMemoryLink(Slave& slave) : slave_(slave) {}
    ExchangeResult exchange(std::span<const uint8_t> request) override;

private:
    Slave& slave_;
};

}  // namespace ddc::hart
