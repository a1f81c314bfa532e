/*
 * Sends one HART frame over a serial port and waits for its answer. exchange() re-frames the
 * request with the configured preambles, waits out the gap after the previous exchange, drops
 * stale input, and writes the frame, raising RTS around the write when asked to. Received bytes
 * then go through a FrameStream until a reply with a good check byte carries the request's address
 * and command. Every outcome, reply or error, is passed to record().
 */
#include "hart/serial_link.h"

#include <algorithm>
#include <thread>

#include "hart/frame_stream.h"
#include "hart/hartip_message.h"

namespace ddc::hart {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Address bytes of a frame without the master and burst bits, for matching answer to request.
std::vector<uint8_t> address_key(std::span<const uint8_t> pdu) {
    // A long frame (delimiter top bit set) has a 5-byte address, a short one 1 byte. The master
    // and burst bits are cleared so a reply matches whatever they are; a frame too short gives an
    // empty key.
    if (pdu.empty()) return {};
    const std::size_t len = (pdu[0] & 0x80) ? 5 : 1;
    if (pdu.size() < 1 + len) return {};
    std::vector<uint8_t> key(pdu.begin() + 1, pdu.begin() + 1 + static_cast<std::ptrdiff_t>(len));
    key[0] &= 0x3F;
    return key;
}

// Delimiter, address, then the expansion bytes counted by delimiter bits 5 and 6. Long delimiter
// 0x82 gives 1 + 5 + 0 = 6. The pdu must not be empty.
std::size_t command_index(std::span<const uint8_t> pdu) {
    return 1 + ((pdu[0] & 0x80) ? 5 : 1) + ((pdu[0] >> 5) & 0x03);
}

}  // namespace

SerialTransport::SerialTransport(const std::string& tty_path, SerialOptions options)
    : SerialTransport(SerialPort(tty_path), options) {}

SerialTransport::SerialTransport(SerialPort port, SerialOptions options)
    : port_(std::move(port)), opt_(options) {
    set_preambles(opt_.preambles);
}

void SerialTransport::set_preambles(std::size_t count) { opt_.preambles = std::clamp(count, kMinPreambles, kMaxPreambles); }

ExchangeResult SerialTransport::exchange(std::span<const uint8_t> request) {
    ExchangeResult result;
    const auto pdu = strip_preambles(request);
    // The command and byte-count bytes must both fit after the address and expansion bytes.
    if (pdu.size() < 5 || command_index(pdu) + 2 > pdu.size()) {
        result.error = "request is not a HART frame";
        record(request.size(), result);
        return result;
    }
    const auto key = address_key(pdu);
    const uint8_t command = pdu[command_index(pdu)];
    const auto wire = add_preambles(pdu, opt_.preambles);

    std::this_thread::sleep_until(line_free_);
    try {
        port_.discard_input();  // a late answer to an earlier request must not pass for this one
        if (opt_.key_rts) port_.set_rts(true);
        port_.write_all(wire, opt_.write_timeout);
        if (opt_.key_rts) port_.set_rts(false);

        FrameStream stream;
        std::string damage;
        // reply_timeout applies before a frame starts, char_gap between characters inside one.
        auto wait = opt_.reply_timeout;  // for the first character of the answer
        // Upper bound for the longest frame at 1200 bit/s, so a babbling line cannot hold us.
        const auto give_up = Clock::now() + opt_.reply_timeout + milliseconds(3000);
        while (result.reply.empty() && Clock::now() < give_up) {
            uint8_t byte = 0;
            const auto w = port_.read_byte(byte, wait);
            if (w == SerialPort::Wait::HungUp) {
                result.error = "serial port '" + port_.name() + "' hung up";
                break;
            }
            if (w != SerialPort::Wait::Byte) {
                // Silence outside a frame ends the wait; inside one, the partial frame is dropped
                // and listening goes on.
                if (!stream.in_frame()) break;  // nothing (more) is coming
                damage = "an answer broke off (silence inside the frame)";
                stream.reset();
                wait = opt_.reply_timeout;
                continue;
            }
            auto frame = stream.push(byte);
            wait = stream.in_frame() ? opt_.char_gap : opt_.reply_timeout;
            if (!frame || !frame->is_reply()) continue;  // echo, other masters, burst frames
            if (!frame->check_ok) {
                damage = "the answer failed its check byte";
                // Kept only to explain a final "no reply".
                continue;
            }
            // Answers to another address or command are skipped.
            if (address_key(frame->bytes) != key || frame->bytes[command_index(frame->bytes)] != command) continue;
            result.reply = add_preambles(frame->bytes, kMinPreambles);
        }
        if (result.reply.empty() && result.error.empty()) result.error = damage.empty() ? "no reply" : "no reply: " + damage;
    } catch (const SerialError& e) {
        // Releases RTS if the error came while it was raised; an error doing so is ignored so the
        // first error is reported.
        if (opt_.key_rts) {
            try {
                port_.set_rts(false);
            } catch (const SerialError&) {
            }
        }
        result.reply.clear();
        result.error = e.what();
    }
    // Set after every exchange, failed or not, so the next one waits link_gap.
    line_free_ = Clock::now() + opt_.link_gap;
    record(request.size(), result);
    return result;
}

}  // namespace ddc::hart
