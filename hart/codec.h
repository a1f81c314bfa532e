// Data encodings of HART command payloads: big-endian numbers, packed ASCII,
// dates and two fields sharing one byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ddc::hart {

// IEEE-754 single precision, most significant byte first.
std::array<uint8_t, 4> encode_float(float value);
float decode_float(std::span<const uint8_t, 4> bytes);

// Unsigned integer of 1..4 bytes, most significant byte first. Bits above the
// declared width are dropped.
std::vector<uint8_t> encode_uint(uint32_t value, std::size_t size);
uint32_t decode_uint(std::span<const uint8_t> bytes);  // size = bytes.size(), 1..4
// Two's complement reading of the same bytes (INTEGER variables).
int32_t decode_int(std::span<const uint8_t> bytes);

// Packed ASCII: four 6-bit characters in three bytes. `chars` must be a multiple
// of 4; the text is upper-cased, characters outside 0x20..0x5F become '?', and
// the field is padded with blanks.
std::vector<uint8_t> pack_ascii(std::string_view text, std::size_t chars);
// Unpacks every full group of three bytes; trailing blanks are kept so that a
// round trip is byte exact (use trim_right for display).
std::string unpack_ascii(std::span<const uint8_t> bytes);
std::string trim_right(std::string_view text);
// An identity number as people read it: "0x" and `digits` upper-case hex digits ("0xB8").
std::string hex_number(unsigned value, int digits);

// Date as day, month, year - 1900.
struct Date {
    uint8_t day = 1;
    uint8_t month = 1;
    int year = 1900;
    friend bool operator==(const Date&, const Date&) = default;
};
std::array<uint8_t, 3> encode_date(const Date& date);
Date decode_date(std::span<const uint8_t, 3> bytes);

// Two items sharing one byte through complementary masks (e.g. 0xF8 / 0x07):
// the value is shifted to the mask's lowest set bit.
uint8_t insert_field(uint8_t byte, uint8_t mask, uint8_t value);
uint8_t extract_field(uint8_t byte, uint8_t mask);

// Sequential writer for payloads.
class Writer {
public:
    // Room for a frame's data from the start: most requests and replies fit.
    Writer() { data_.reserve(32); }
    Writer& u8(uint8_t v);
    Writer& uint(uint32_t v, std::size_t size);
    Writer& f32(float v);
    Writer& packed(std::string_view text, std::size_t chars);
    Writer& date(const Date& d);
    Writer& bytes(std::span<const uint8_t> b);
    const std::vector<uint8_t>& data() const { return data_; }
    std::vector<uint8_t> take() { return std::move(data_); }

private:
    std::vector<uint8_t> data_;
};

// Sequential reader that never reads past the end: a read beyond it returns
// zero values and marks the reader short.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    uint8_t u8();
    uint32_t uint(std::size_t size);
    float f32();
    std::string packed(std::size_t chars);
    Date date();
    std::size_t remaining() const { return data_.size() - pos_; }
    bool short_read() const { return short_; }

private:
    std::span<const uint8_t> take(std::size_t n);
    std::span<const uint8_t> data_;
    std::size_t pos_ = 0;
    bool short_ = false;
};

}  // namespace ddc::hart
