// HART over a serial FSK modem: a Transport for the master's end of the loop.
//
// Timing (one character = start, 8 data, odd parity, stop = 11 bits = 9.17 ms at 1200 bit/s):
// - slave time-out: a slave must start its answer within 28 character times (256 ms) of the end
//   of the request; the primary master gives up after 41 character times (376 ms), the default
//   of reply_timeout. A modem on USB adds its own latency: raise it for such modems.
// - gap between characters: inside a frame the line should not go quiet for more than one
//   character time. USB and pseudo-terminals deliver in bursts, so the receiver tolerates
//   char_gap (default 5 character times, 46 ms) before it drops a frame in progress.
// - link gap: after a transaction the master keeps the line quiet for at least 8 character times
//   (73 ms; we use the 75 ms of transport.h) so that other masters and burst devices get their
//   turn; exchange() waits out what is left of it before sending.
//
// exchange() puts the request on the wire with `preambles` preambles (the device's own minimum
// from its command 0 answer, at least 5), keys RTS around the transmission when key_rts is set
// (half-duplex modems that need it), then reads until the answer to this request arrives: its
// own echo, other masters' requests, burst frames and answers for another address or command are
// skipped. The reply is handed back with five preambles, whatever the device sent. A silent
// device gives "no reply"; a damaged answer gives an error that says what was wrong.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "hart/frame.h"
#include "hart/serial_port.h"
#include "hart/transport.h"

namespace ddc::hart {

inline constexpr std::chrono::microseconds kCharacterTime{9167};

struct SerialOptions {
    std::size_t preambles = kMinPreambles;
    bool key_rts = false;
    std::chrono::milliseconds reply_timeout{376};  // 41 character times
    std::chrono::milliseconds char_gap{46};        // 5 character times
    std::chrono::milliseconds link_gap{75};
    std::chrono::milliseconds write_timeout{2000};
};

class SerialTransport final : public Transport {
public:
    // Opens and configures the port; throws SerialError.
    SerialTransport(const std::string& tty_path, SerialOptions options = {});
    SerialTransport(SerialPort port, SerialOptions options = {});

    ExchangeResult exchange(std::span<const uint8_t> request) override;

    // The device's minimum, learnt from its command 0 answer (clamped to 5..20).
    void set_preambles(std::size_t count);

private:
    SerialPort port_;
    SerialOptions opt_;
    std::chrono::steady_clock::time_point line_free_{};
};

}  // namespace ddc::hart
