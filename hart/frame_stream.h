// Finds HART frames in the byte stream of a serial loop, where nothing but the frame's own
// structure says where one ends: preambles (0xFF), delimiter, address (1 or 5 bytes), expansion
// bytes (as many as the delimiter announces), command, byte count, data and the check byte.
//
// A delimiter counts only after at least two preambles (a receiver needs them to lock on), and
// only if it names a known frame type (burst, master-to-slave or slave-to-master) on an
// asynchronous physical layer; anything else is line noise and is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ddc::hart {

struct StreamFrame {
    std::vector<uint8_t> bytes;  // delimiter to check byte, no preambles
    std::size_t preambles = 0;   // how many came before it
    bool check_ok = false;       // the XOR of all bytes, check byte included, is zero
    uint8_t delimiter() const { return bytes.empty() ? 0 : bytes[0]; }
    bool is_reply() const { return (delimiter() & 0x07) == 0x06; }
    bool is_request() const { return (delimiter() & 0x07) == 0x02; }
};

class FrameStream {
public:
    // Takes one byte; returns the frame this byte completed, if any.
    std::optional<StreamFrame> push(uint8_t byte);
    // Forgets a frame in progress (e.g. after a silence longer than a character may leave).
    void reset();
    // True once a delimiter has been accepted and the frame is not yet complete.
    bool in_frame() const { return state_ != State::Hunting; }
    std::size_t skipped() const { return skipped_; }

private:
    enum class State { Hunting, Header, Data };
    State state_ = State::Hunting;
    std::size_t preambles_ = 0;
    std::size_t header_len_ = 0;  // delimiter to byte count inclusive
    std::size_t total_len_ = 0;
    std::vector<uint8_t> bytes_;
    std::size_t skipped_ = 0;
};

}  // namespace ddc::hart
