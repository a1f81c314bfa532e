/*
 * Converts HART values to and from big-endian wire bytes: floats, 1 to 4 byte integers, packed
 * ASCII, dates and bit fields within a byte. Writer appends these encodings to a growing buffer,
 * and Reader takes them in order from a span. Once a Reader runs short, every later read returns a
 * zero or empty value instead of throwing.
 */
#include "hart/codec.h"

#include <bit>
#include <cstdio>
#include <stdexcept>

namespace ddc::hart {

std::array<uint8_t, 4> encode_float(float value) {
    // The bytes go most significant first, so 1.0f (bits 0x3F800000) becomes 3F 80 00 00.
    const auto bits = std::bit_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

float decode_float(std::span<const uint8_t, 4> b) {
    const uint32_t bits = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return std::bit_cast<float>(bits);
}

std::vector<uint8_t> encode_uint(uint32_t value, std::size_t size) {
    Writer out;
    out.uint(value, size);
    return out.take();
}

uint32_t decode_uint(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > 4) throw std::invalid_argument("integer size must be 1..4 bytes");
    uint32_t v = 0;
    for (uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

int32_t decode_int(std::span<const uint8_t> bytes) {
    const uint32_t raw = decode_uint(bytes);
    const unsigned bits = static_cast<unsigned>(bytes.size()) * 8;
    // Four bytes already fill an int32, so their bits are reinterpreted as they are.
    if (bits == 32) return std::bit_cast<int32_t>(raw);
    const uint32_t sign = 1u << (bits - 1);
    // Flipping the sign bit and subtracting it sign-extends: one byte 0xFF gives 0x7F minus 0x80,
    // which is -1, and 0x7F gives 0xFF minus 0x80, which is 127.
    return static_cast<int32_t>(raw ^ sign) - static_cast<int32_t>(sign);
}

namespace {

// The 6-bit code is the character's low six bits; only 0x20..0x5F survive.
uint8_t to_sixbit(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    // Lower case is folded to upper case first, so only characters outside the 0x20..0x5F range
    // become '?'.
    if (u < 0x20 || u > 0x5F) u = '?';
    return static_cast<uint8_t>(u & 0x3F);
}

// Bit 6 of the character is the complement of bit 5 of the code.
char from_sixbit(uint8_t code) {
    code &= 0x3F;
    // Code 0x01 gives 0x41 'A', and code 0x20 stays a space.
    return static_cast<char>(code < 0x20 ? code | 0x40 : code);
}

}  // namespace

// Each group of four characters packs into three bytes. Shorter text is padded with spaces and
// longer text is cut at chars, so "AB" with chars 4 uses codes 01 02 20 20, which become bytes 04
// 28 20.
std::vector<uint8_t> pack_ascii(std::string_view text, std::size_t chars) {
    if (chars % 4 != 0) throw std::invalid_argument("packed ASCII length must be a multiple of 4");
    std::vector<uint8_t> out;
    out.reserve(chars / 4 * 3);
    for (std::size_t i = 0; i < chars; i += 4) {
        uint8_t c[4];
        for (std::size_t k = 0; k < 4; ++k) c[k] = to_sixbit(i + k < text.size() ? text[i + k] : ' ');
        out.push_back(static_cast<uint8_t>(c[0] << 2 | c[1] >> 4));
        out.push_back(static_cast<uint8_t>((c[1] & 0x0F) << 4 | c[2] >> 2));
        out.push_back(static_cast<uint8_t>((c[2] & 0x03) << 6 | c[3]));
    }
    return out;
}

std::string unpack_ascii(std::span<const uint8_t> b) {
    std::string out;
    // Any bytes after the last full group of three are ignored.
    for (std::size_t i = 0; i + 3 <= b.size(); i += 3) {
        out += from_sixbit(b[i] >> 2);
        out += from_sixbit(static_cast<uint8_t>((b[i] & 0x03) << 4 | b[i + 1] >> 4));
        out += from_sixbit(static_cast<uint8_t>((b[i + 1] & 0x0F) << 2 | b[i + 2] >> 6));
        out += from_sixbit(b[i + 2]);
    }
    return out;
}

std::string trim_right(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    // Text that is empty or made only of spaces gives an empty string.
    return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string hex_number(unsigned value, int digits) {
    char b[16];
    // hex_number(26, 4) gives "0x001A".
    std::snprintf(b, sizeof b, "0x%0*X", digits, value);
    return b;
}

std::array<uint8_t, 3> encode_date(const Date& d) {
    // The year is stored as one byte counting from 1900, so it ranges from 1900 to 2155.
    return {d.day, d.month, static_cast<uint8_t>(d.year - 1900)};
}

Date decode_date(std::span<const uint8_t, 3> b) { return Date{b[0], b[1], 1900 + b[2]}; }

uint8_t insert_field(uint8_t byte, uint8_t mask, uint8_t value) {
    if (mask == 0) return byte;
    const int shift = std::countr_zero(mask);
    // With mask 0x30 and value 2, the shift is 4, so bits 4 and 5 become 10. Value bits that fall
    // outside the mask are dropped.
    return static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

uint8_t extract_field(uint8_t byte, uint8_t mask) {
    if (mask == 0) return 0;
    return static_cast<uint8_t>((byte & mask) >> std::countr_zero(mask));
}

Writer& Writer::u8(uint8_t v) {
    data_.push_back(v);
    return *this;
}
Writer& Writer::uint(uint32_t v, std::size_t size) {
    if (size < 1 || size > 4) throw std::invalid_argument("integer size must be 1..4 bytes");
    for (std::size_t i = size; i-- > 0;) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}
Writer& Writer::f32(float v) { return bytes(encode_float(v)); }
Writer& Writer::packed(std::string_view text, std::size_t chars) { return bytes(pack_ascii(text, chars)); }
Writer& Writer::date(const Date& d) { return bytes(encode_date(d)); }
Writer& Writer::bytes(std::span<const uint8_t> b) {
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

std::span<const uint8_t> Reader::take(std::size_t n) {
    // A read past the end makes the reader short for good: the position moves to the end and this
    // read, and every later one, returns an empty span.
    if (short_ || remaining() < n) {
        short_ = true;
        pos_ = data_.size();
        return {};
    }
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

uint8_t Reader::u8() {
    auto s = take(1);
    return s.empty() ? 0 : s[0];
}
uint32_t Reader::uint(std::size_t size) {
    auto s = take(size);
    // A size of 0 also gives an empty span, so uint(0) returns 0 and does not throw.
    return s.empty() ? 0 : decode_uint(s);
}
float Reader::f32() {
    auto s = take(4);
    return s.empty() ? 0.0f : decode_float(s.first<4>());
}
std::string Reader::packed(std::size_t chars) {
    auto s = take(chars / 4 * 3);
    return s.empty() ? std::string{} : unpack_ascii(s);
}
Date Reader::date() {
    auto s = take(3);
    return s.empty() ? Date{} : decode_date(s.first<3>());
}

}  // namespace ddc::hart
