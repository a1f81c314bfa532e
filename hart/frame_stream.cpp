/*
 * Splits a byte stream into candidate frames one byte at a time. While hunting it counts 0xFF
 * preambles and locks onto a known asynchronous delimiter after at least two of them. It then
 * reads the header, whose length depends on address size and expansion bytes, then the byte count,
 * data and check byte. Bytes that cannot start a frame are counted in skipped_.
 */
#include "hart/frame_stream.h"

namespace ddc::hart {

namespace {
constexpr std::size_t kMinLockPreambles = 2;

bool known_delimiter(uint8_t d) {
    const uint8_t type = d & 0x07;
    const uint8_t physical = (d >> 3) & 0x03;  // 0: asynchronous (FSK); others are not ours
    return physical == 0 && (type == 0x01 || type == 0x02 || type == 0x06);
}
}  // namespace

void FrameStream::reset() {
    if (state_ != State::Hunting) skipped_ += bytes_.size();
    state_ = State::Hunting;
    preambles_ = 0;
    bytes_.clear();
}

std::optional<StreamFrame> FrameStream::push(uint8_t byte) {
    switch (state_) {
        case State::Hunting:
            if (byte == 0xFF) {
                ++preambles_;
            } else if (preambles_ >= kMinLockPreambles && known_delimiter(byte)) {
                bytes_.assign(1, byte);
                // Header length: for delimiter 0x82 it is 1 + 5 + 0 + 2 = 8.
                const std::size_t address = (byte & 0x80) ? 5 : 1;
                const std::size_t expansion = (byte >> 5) & 0x03;
                header_len_ = 1 + address + expansion + 2;  // + command and byte count
                state_ = State::Header;
            } else {
                skipped_ += preambles_ + 1;
                preambles_ = 0;
            }
            return std::nullopt;
        case State::Header:
            bytes_.push_back(byte);
            if (bytes_.size() == header_len_) {
                // The last header byte is the byte count. With count 3, total_len_ is 8 + 3 + 1 =
                // 12.
                total_len_ = header_len_ + byte + 1;  // data and check byte
                state_ = State::Data;
            }
            return std::nullopt;
        case State::Data:
            bytes_.push_back(byte);
            if (bytes_.size() < total_len_) return std::nullopt;
            break;
    }
    StreamFrame f;
    f.bytes = std::move(bytes_);
    f.preambles = preambles_;
    uint8_t x = 0;
    for (uint8_t b : f.bytes) x ^= b;
    // XOR over delimiter through check byte is zero exactly when the check byte matches.
    f.check_ok = x == 0;
    bytes_.clear();
    preambles_ = 0;
    state_ = State::Hunting;
    return f;
}

}  // namespace ddc::hart
