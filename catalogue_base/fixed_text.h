// Compile-time text buffers: names of item families (parTemperature1 ... parTemperature16) and the
// fixed diagnostic texts are produced by constexpr code, so they are constants of the module and
// still never typed out sixteen times.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace ddc::module {

template <std::size_t N>
class FixedText {
public:
    constexpr FixedText() = default;
    // Implicit on purpose: rows are written with plain literals.
    constexpr FixedText(std::string_view s) { append(s); }
    template <std::size_t M>
    constexpr FixedText(const char (&literal)[M]) : FixedText(std::string_view(literal, M - 1)) {}

    constexpr FixedText& append(std::string_view s) {
        for (char c : s) push(c);
        return *this;
    }
    // Decimal number, right-aligned in `width` characters (blanks in front).
    constexpr FixedText& append_number(int value, std::size_t width = 0) {
        if (value < 0) throw std::invalid_argument("negative number in a fixed text");
        char digits[12]{};
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (std::size_t pad = n; pad < width; ++pad) push(' ');
        while (n > 0) push(digits[--n]);
        return *this;
    }

    constexpr std::string_view view() const { return {data_.data(), size_}; }
    constexpr bool empty() const { return size_ == 0; }

private:
    constexpr void push(char c) {
        if (size_ == N) throw std::length_error("fixed text too short");
        data_[size_++] = c;
    }
    std::array<char, N> data_{};
    std::size_t size_ = 0;
};

static_assert(FixedText<9>("at").append_number(7, 3).append_number(1234, 3).view() == "at  71234");

// Long enough for every DD item name of this device.
using ItemName = FixedText<40>;

constexpr ItemName numbered(std::string_view prefix, int n) { return ItemName(prefix).append_number(n); }

// prefix<first> ... prefix<first + Count - 1>: a whole family of names or labels.
template <std::size_t Count>
constexpr std::array<ItemName, Count> numbered_series(std::string_view prefix, int first = 1) {
    std::array<ItemName, Count> out{};
    for (std::size_t i = 0; i < Count; ++i) out[i] = numbered(prefix, first + static_cast<int>(i));
    return out;
}

static_assert(numbered_series<2>("x", 9)[1].view() == "x10");

// Device parameter codes are two decimal digits written in BCD; the BCD byte is the array index.
constexpr int bcd_index(int code) {
    if (code < 0 || code > 99) throw std::out_of_range("parameter code has two decimal digits");
    return 16 * (code / 10) + code % 10;
}
static_assert(bcd_index(29) == 41 && bcd_index(71) == 113 && bcd_index(79) == 121);

}  // namespace ddc::module
