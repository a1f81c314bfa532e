/*
 * Turns single values and whole transaction layouts into wire bytes and back. encode_value and
 * decode_value convert one value by its ValueType; encode_items and decode_items walk a layout in
 * order, packing masked fields into one byte until a mask overlaps bits already taken. Both
 * walkers stop at the first error and return what they built so far, with error set.
 */
#include "hart/value_codec.h"

#include <cmath>
#include <cstdio>

namespace ddc::hart {

std::size_t ValueType::bytes() const {
    switch (kind) {
        case ValueKind::Float: return 4;
        // Four characters pack into three bytes: a size of 8 gives 6 bytes, while a size of 6
        // gives 18/4 = 4, a size that encodable rejects.
        case ValueKind::PackedAscii: return size > 0 ? static_cast<std::size_t>(size) * 3 / 4 : 0;
        case ValueKind::Date: return 3;
        // The integer kinds take their size in bytes; a size of 0 or less counts as 1.
        default: return size > 0 ? static_cast<std::size_t>(size) : 1;
    }
}

bool ValueType::encodable() const {
    switch (kind) {
        case ValueKind::Float:
        case ValueKind::Date: return true;
        case ValueKind::PackedAscii: return size > 0 && size % 4 == 0;
        // Integers go out through a 32-bit value, so a width of 5 bytes or more is refused.
        default: return bytes() <= 4;  // the integer kinds (and any other kind is read as one)
    }
}

bool parse_date(std::string_view text, Date& out) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string s(text);
    // The trailing %c makes any text after the day count as a fourth field: "2024-02-29x" gives 4
    // and is refused.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    if (y < 1900 || y > 2155 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024 is divisible by 4 but not by 100, so February allows 29; 1900 is divisible by 100 but
    // not by 400, so it allows 28.
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;  // 2024-02-31 is no day
    out = Date{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m), y};
    return true;
}

std::string format_date(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

namespace {

double number_of(const WireValue& v) {
    if (const float* f = std::get_if<float>(&v)) return *f;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    // Texts and the empty value count as 0.
    return 0.0;
}

std::string text_of(const WireValue& v) {
    const std::string* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

// A double to a whole number without undefined behaviour for values out of range (they wrap to
// the type's width on the wire anyway).
std::int64_t whole(double d) {
    if (!std::isfinite(d)) return 0;
    // 9.2e18 lies just below 2^63, so llround never sees a value it cannot represent; anything
    // beyond gives 0.
    if (d >= 9.2e18 || d <= -9.2e18) return 0;
    return std::llround(d);
}

}  // namespace

bool encode_value(Writer& out, const ValueType& type, const WireValue& value) {
    if (!type.encodable()) return false;
    switch (type.kind) {
        case ValueKind::Float: {
            // A float goes out as it came (no detour through double, which would quiet a signalling NaN).
            const float* f = std::get_if<float>(&value);
            // Non-float values go through number_of, so a whole number is converted to float and a
            // text gives 0.
            out.f32(f ? *f : static_cast<float>(number_of(value)));
            return true;
        }
        case ValueKind::PackedAscii: out.packed(text_of(value), static_cast<std::size_t>(type.size)); return true;
        case ValueKind::Date: {
            Date d;
            // A text that is not a valid date encodes a default-constructed Date.
            if (!parse_date(text_of(value), d)) d = Date{};
            out.date(d);
            return true;
        }
        default: {
            const std::int64_t raw = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value)
                                                                                 : whole(number_of(value));
            // The cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF before Writer::uint writes
            // the type's width.
            out.uint(static_cast<std::uint32_t>(raw), type.bytes());
            return true;
        }
    }
}

WireValue decode_value(std::span<const std::uint8_t> bytes, const ValueType& type) {
    // The length must equal bytes() exactly; any other length gives the empty value.
    if (!type.encodable() || bytes.size() != type.bytes()) return {};
    switch (type.kind) {
        case ValueKind::Float: return decode_float(bytes.first<4>());
        case ValueKind::PackedAscii: return trim_right(unpack_ascii(bytes));
        case ValueKind::Date: return format_date(decode_date(bytes.first<3>()));
        case ValueKind::Integer: return std::int64_t{decode_int(bytes)};
        // Unsigned, Enumerated and BitEnumerated are read as unsigned; only Integer is signed.
        default: return std::int64_t{decode_uint(bytes)};
    }
}

namespace {

std::size_t own_width(const LayoutItem& it) {
    // Constants and placeholders take one byte unless the item's width says otherwise.
    return it.role == LayoutItem::Role::Value ? it.type.bytes() : 1;
}

}  // namespace

Encoded encode_items(std::span<const LayoutItem> layout, std::span<const WireValue> values) {
    Encoded out;
    std::uint8_t shared = 0;  // bits of the last byte already taken by masked items
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const LayoutItem& it = layout[i];
        // Items without a value get the empty value, which encodes as 0 or as an empty text.
        const WireValue& v = i < values.size() ? values[i] : WireValue{};
        if (it.role == LayoutItem::Role::Constant) {
            out.bytes.push_back(it.constant);
            // Resetting shared means a masked item after a constant or placeholder opens a byte of
            // its own instead of writing into this one.
            shared = 0;
            continue;
        }
        if (it.role == LayoutItem::Role::Placeholder) {
            out.bytes.insert(out.bytes.end(), it.width == 0 ? 1 : it.width, 0);
            shared = 0;
            continue;
        }
        if (it.mask != 0) {
            const auto field = static_cast<std::uint8_t>(std::holds_alternative<std::int64_t>(v)
                                                             ? std::get<std::int64_t>(v)
                                                             : whole(number_of(v)));
            // Masks 0x0F and then 0xF0 share one byte; a following 0x01 overlaps the 0xFF already
            // taken and opens a new byte.
            if (shared == 0 || (shared & it.mask) != 0) {
                out.bytes.push_back(0);
                shared = 0;
            }
            out.bytes.back() = insert_field(out.bytes.back(), it.mask, field);
            shared |= it.mask;
            continue;
        }
        shared = 0;
        Writer one;
        // The item is written to its own Writer first, so a failure adds none of its bytes to the
        // output.
        if (!encode_value(one, it.type, v)) {
            out.error = "item " + std::to_string(i + 1) + " has a type that cannot be encoded";
            return out;
        }
        out.bytes.insert(out.bytes.end(), one.data().begin(), one.data().end());
    }
    return out;
}

DecodedItems decode_items(std::span<const LayoutItem> layout, std::span<const std::uint8_t> data) {
    DecodedItems out;
    out.values.resize(layout.size());
    out.bytes.resize(layout.size());
    auto too_short = [&] { out.error = "reply too short for its items (" + std::to_string(data.size()) + " bytes)"; };
    std::size_t pos = 0;
    std::uint8_t shared = 0;  // bits of the previous byte taken by masked items
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const LayoutItem& it = layout[i];
        // A placeholder of unknown width: nothing after it can be placed.
        if (it.role == LayoutItem::Role::Placeholder && it.width == 0) return out;
        if (it.role == LayoutItem::Role::Value && it.mask != 0) {
            // pos moves past the new shared byte, so pos - 1 names it: with masks 0x0F and 0xF0 at
            // the start, pos goes from 0 to 1 once and both fields read data[0].
            if (shared == 0 || (shared & it.mask) != 0) {
                if (pos >= data.size()) {
                    too_short();
                    return out;
                }
                ++pos;
                shared = 0;
            }
            out.bytes[i] = data.subspan(pos - 1, 1);
            out.values[i] = std::int64_t{extract_field(data[pos - 1], it.mask)};
            shared |= it.mask;
            continue;
        }
        shared = 0;
        const std::size_t own = own_width(it);
        const std::size_t width = it.width != 0 ? it.width : own;
        // Comparing against data.size() - pos cannot overflow, because pos never passes
        // data.size().
        if (width > data.size() - pos) {
            too_short();
            return out;
        }
        out.bytes[i] = data.subspan(pos, width);
        pos += width;
        // An item whose width differs from its type's keeps its bytes but no value: a Float given
        // width 2 is skipped.
        if (it.role != LayoutItem::Role::Value || width != own) continue;
        out.values[i] = decode_value(out.bytes[i], it.type);
    }
    return out;
}

}  // namespace ddc::hart
