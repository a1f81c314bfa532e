#include "methods/binary_shift.h"

#include <bit>

namespace ddc::methods {

namespace {

using host::Variant;
using host::VarEnum;

[[noreturn]] void wrong_type(const char* source) { throw host::HostError(host::kErrInvalidArg, source, "wrong data type"); }

// Counts are widened so that negating the most negative count cannot overflow.
Variant shift_right(const Variant& value, std::int64_t count);
Variant shift_left(const Variant& value, std::int64_t count);

// The integer held by a Byte, Integer or Long. Read only once the type is known: a Double such as
// NaN or 1e300 has no integer value, and converting it would be undefined.
std::int64_t integer_of(const Variant& value) { return static_cast<std::int64_t>(value.as_double()); }

// Logical right shift of a signed value of `width` bits: the sign bit is cleared, the rest shifted,
// and the former sign bit put back at bit width - 1 - count.
std::int64_t signed_right(std::int64_t v, std::int64_t count, int width) {
    const std::int64_t magnitude_mask = (std::int64_t{1} << (width - 1)) - 1;
    std::int64_t r = (v & magnitude_mask) >> count;
    if (v < 0) r |= std::int64_t{1} << (width - 1 - count);
    return r;
}

// Left shift of a signed value of `width` bits: the low width - 1 - count bits move up, and bit
// width - 1 - count becomes the sign bit.
std::int64_t signed_left(std::int64_t v, std::int64_t count, int width) {
    const std::int64_t keep = (std::int64_t{1} << (width - 1 - count)) - 1;
    std::int64_t r = (v & keep) << count;
    if ((v >> (width - 1 - count)) & 1) r -= std::int64_t{1} << (width - 1);
    return r;
}

Variant shift_right(const Variant& value, std::int64_t count) {
    if (count < 0) return shift_left(value, -count);
    if (count == 0) return value;
    switch (value.vt()) {
        case VarEnum::UI1:
            return Variant::byte(count < 8 ? static_cast<std::uint8_t>((integer_of(value) >> count) & 255) : 0);
        case VarEnum::I2:
            return Variant::i2(count < 16 ? static_cast<std::int16_t>(signed_right(integer_of(value), count, 16)) : 0);
        case VarEnum::I4:
            return Variant::i4(count < 32 ? static_cast<std::int32_t>(signed_right(integer_of(value), count, 32)) : 0);
        default:
            wrong_type("BinaryShift.RShift");
    }
}

Variant shift_left(const Variant& value, std::int64_t count) {
    if (count < 0) return shift_right(value, -count);
    if (count == 0) return value;
    switch (value.vt()) {
        case VarEnum::UI1:
            return Variant::byte(count < 8 ? static_cast<std::uint8_t>((integer_of(value) << count) & 255) : 0);
        case VarEnum::I2:
            return Variant::i2(count < 16 ? static_cast<std::int16_t>(signed_left(integer_of(value), count, 16)) : 0);
        case VarEnum::I4:
            return Variant::i4(count < 32 ? static_cast<std::int32_t>(signed_left(integer_of(value), count, 32)) : 0);
        default:
            wrong_type("BinaryShift.LShift");
    }
}

}  // namespace

namespace BinaryShift {
host::Variant RShift(const host::Variant& value, std::int32_t count) { return shift_right(value, count); }
host::Variant LShift(const host::Variant& value, std::int32_t count) { return shift_left(value, count); }
}  // namespace BinaryShift

host::Bool16 IsNanOrInfinity(double x) {
    const auto high = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
    return host::to_bool16(((high >> 20) & 0x7FF) == 0x7FF);
}

}  // namespace ddc::methods
