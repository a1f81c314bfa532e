// Values of data items on the wire: the type codes of the values a command carries, one value to
// and from its bytes, and one walker over a transaction's layout (constants, values, fields that
// share a byte through masks, placeholders of another width). Works in the wire layer's own types
// so that it can be tested and fuzzed without a host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hart/codec.h"

namespace ddc::hart {

// The kinds of values a data item can carry, numbered as the variable type codes of the
// descriptions.
enum class ValueKind : int {
    Float = 0,
    Integer = 2,
    Unsigned = 3,
    Enumerated = 4,
    BitEnumerated = 5,
    PackedAscii = 8,
    Date = 11,
};

struct ValueType {
    ValueKind kind = ValueKind::Float;
    int size = 0;  // bytes; characters for packed ASCII
    // Bytes on the wire: 4 for floats, 3 per 4 characters, 3 for dates, else the size (1 at least).
    std::size_t bytes() const;
    // Whether values of this type can be put on the wire: integers of 1 to 4 bytes, packed texts of a
    // positive multiple of 4 characters.
    bool encodable() const;
    bool is_text() const { return kind == ValueKind::PackedAscii || kind == ValueKind::Date; }
};

// A value as the wire layer knows it: a float, a whole number, or a text (packed ASCII without its
// trailing blanks; a date as "YYYY-MM-DD"). Empty for "nothing".
using WireValue = std::variant<std::monostate, float, std::int64_t, std::string>;

// "YYYY-MM-DD" with a year 1900 to 2155; false for anything else.
bool parse_date(std::string_view text, Date& out);
std::string format_date(const Date& d);

// One value in its type's bytes. A float of a whole number and a number of a float type are
// converted; a text that is not a valid date encodes as 1900-01-01; a number of an integer type
// is rounded and cut to the type's width. False (nothing written) when the type is not encodable.
bool encode_value(Writer& out, const ValueType& type, const WireValue& value);
// The value of `bytes` (exactly type.bytes() of them); empty when the type is not encodable or
// the length does not match.
WireValue decode_value(std::span<const std::uint8_t> bytes, const ValueType& type);

// One data item of a transaction, in order.
struct LayoutItem {
    enum class Role : std::uint8_t {
        Constant,     // a byte fixed by the command
        Value,        // a value of `type`
        Placeholder,  // an item whose width is known only from `width`; nothing is read from it
    };
    Role role = Role::Value;
    std::uint8_t constant = 0;  // Constant
    ValueType type;             // Value
    // Value: a non-zero mask shares one byte with its neighbours (the value is shifted to the
    // mask's lowest bit); a mask that overlaps the byte's taken bits starts a new byte.
    std::uint8_t mask = 0;
    // The item's width on the wire when it differs from its type's (a placeholder of the
    // descriptions); 0 takes the type's width. A Value whose width differs is skipped, not read.
    std::uint16_t width = 0;
};

// The request bytes of a layout; `values` has one entry per item (ignored for constants).
// Fails with a reason when a value cannot be encoded.
struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::string error;
    bool ok() const { return error.empty(); }
};
Encoded encode_items(std::span<const LayoutItem> layout, std::span<const WireValue> values);

// The values of a reply: one entry per item, empty for constants, placeholders, skipped items and
// items after an error. `error` names a reply shorter than its items.
struct DecodedItems {
    std::vector<WireValue> values;
    std::vector<std::span<const std::uint8_t>> bytes;  // the bytes each item took (empty when none)
    std::string error;
    bool ok() const { return error.empty(); }
};
DecodedItems decode_items(std::span<const LayoutItem> layout, std::span<const std::uint8_t> data);

}  // namespace ddc::hart
