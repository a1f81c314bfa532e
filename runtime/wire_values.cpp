/*
 * Converts between the host's Variants and the wire codec's values. value_type_of turns a host
 * variable type into the codec's kind and size. to_wire and from_wire move a Variant to and from
 * the codec's float, 64-bit integer or string form, and encode_variant and decode_variant add the
 * codec's byte encoding on top. coerce_value runs before a write: it checks a value against the
 * type and returns it in the kind the host keeps, or throws a SessionError naming the variable.
 */
#include "runtime/wire_values.h"

#include <cmath>
#include <sstream>
#include <string>

#include "host/text.h"
#include "runtime/method_context.h"
#include "runtime/session_types.h"

namespace ddc::runtime {

using host::Variant;

// The wire layer numbers its value kinds as the host numbers variable types.
static_assert(static_cast<int>(hart::ValueKind::Float) == static_cast<int>(host::VarTypeCode::Float));
static_assert(static_cast<int>(hart::ValueKind::Integer) == static_cast<int>(host::VarTypeCode::Integer));
static_assert(static_cast<int>(hart::ValueKind::Unsigned) == static_cast<int>(host::VarTypeCode::Unsigned));
static_assert(static_cast<int>(hart::ValueKind::Enumerated) == static_cast<int>(host::VarTypeCode::Enumerated));
static_assert(static_cast<int>(hart::ValueKind::BitEnumerated) == static_cast<int>(host::VarTypeCode::BitEnumerated));
static_assert(static_cast<int>(hart::ValueKind::PackedAscii) == static_cast<int>(host::VarTypeCode::PackedAscii));
static_assert(static_cast<int>(hart::ValueKind::Date) == static_cast<int>(host::VarTypeCode::Date));

// The host kind is cast straight to the codec's kind, which the asserts above keep valid for the
// seven listed kinds. A type with no size gets 0.
hart::ValueType value_type_of(const host::VarType& type) {
    return {.kind = static_cast<hart::ValueKind>(type.Kind()), .size = type.HasSize() ? type.Size() : 0};
}

hart::WireValue to_wire(const hart::ValueType& type, const Variant& value) {
    if (type.is_text()) return host::u8(value.as_string());
    if (type.kind == hart::ValueKind::Float) return static_cast<float>(value.as_double());
    const double d = value.as_double();
    // Non-float numbers are rounded half away from zero, so 2.5 sends 3 and -2.5 sends -3. NaN,
    // the infinities and magnitudes from 9.2e18 up send 0, which keeps llround inside the 64-bit
    // range.
    return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(std::llround(d)) : std::int64_t{0};
}

Variant from_wire(const hart::WireValue& value) {
    if (const float* f = std::get_if<float>(&value)) return Variant::r4(*f);
    // Narrowed to 32 bits, so a wire value of 4294967295 comes back as -1.
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return Variant::i4(static_cast<std::int32_t>(*i));
    if (const std::string* s = std::get_if<std::string>(&value)) return Variant::str(host::u16(*s));
    return {};
}

void encode_variant(hart::Writer& out, const hart::ValueType& type, const Variant& value) {
    hart::encode_value(out, type, to_wire(type, value));
}

Variant decode_variant(std::span<const std::uint8_t> bytes, const hart::ValueType& type) {
    return from_wire(hart::decode_value(bytes, type));
}

Variant coerce_value(const hart::ValueType& type, const Variant& value, std::string_view name, bool secret) {
    const std::string who(name);
    if (type.is_text()) {
        if (!value.is_string()) throw SessionError("cannot write " + who + ": it takes a text");
        const std::string text = u8(value.as_string());
        if (type.kind == hart::ValueKind::Date) {
            hart::Date d;
            if (!hart::parse_date(text, d))
                throw SessionError("cannot write " + who + ": a date is written YYYY-MM-DD (1900 to 2155)");
            return value;
        }
        // Packed ASCII: the device would keep only what fits and turn unknown characters into
        // others, so both are refused here rather than cut or replaced on the wire.
        if (type.size > 0 && text.size() > static_cast<std::size_t>(type.size))
            throw SessionError("cannot write " + who + ": at most " + std::to_string(type.size) + " characters");
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            // Lower-case letters fold to upper case before the check, so 'a' (0x61) passes as
            // 0x41, while '{' (0x7B) stays above 0x5F and is refused. The returned value keeps the
            // letters as given.
            const unsigned up = (u >= 'a' && u <= 'z') ? u - 32u : u;
            if (up < 0x20 || up > 0x5F) {
                std::ostringstream os;
                os << "cannot write " << who << ": ";
                // Printable ASCII is quoted; any other byte, such as one of a multi-byte UTF-8
                // character, is shown in hex.
                if (u >= 0x20 && u < 0x7F) os << "'" << c << "'";
                else os << "the byte 0x" << std::hex << static_cast<int>(u);
                os << " has no packed-ASCII code";
                throw SessionError(os.str());
            }
        }
        return value;
    }
    if (!value.is_numeric()) throw SessionError("cannot write " + who + ": it takes a number");
    const double d = value.as_double();
    // An access code is shown as kMaskedText, never as its number.
    auto out_of_range = [&](std::string_view what) {
        std::ostringstream os;
        os << "cannot write " << who << ": ";
        if (secret) os << kMaskedText;
        else os << d;
        os << " does not fit its " << type.bytes() << "-byte " << what;
        return SessionError(os.str());
    };
    if (type.kind == hart::ValueKind::Float) {
        // NaN and the infinities have their own codes; a finite number beyond single precision does not.
        if (std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38) throw out_of_range("float");
        return Variant::r4(static_cast<float>(d));
    }
    // Anything not Float must be whole and finite: 2.5 or NaN is refused before the range check.
    if (!std::isfinite(d) || d != std::floor(d)) throw SessionError("cannot write " + who + ": it takes a whole number");
    const int bits = static_cast<int>(type.bytes()) * 8;
    // Integer is signed and every other kind here unsigned: a 2-byte Integer spans -32768 to
    // 32767, and a 1-byte Enumerated spans 0 to 255.
    const double lo = type.kind == hart::ValueKind::Integer ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double hi = type.kind == hart::ValueKind::Integer ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    if (d < lo || d > hi) throw out_of_range("type");
    // The host holds 32-bit integers: an unsigned 4-byte value above that range keeps its bits.
    return Variant::i4(static_cast<std::int32_t>(static_cast<std::int64_t>(d)));
}

}  // namespace ddc::runtime
