// Bit and number helpers for generated method code. Nothing here is exposed to the host.
#pragma once

#include <cstdint>

#include "host/variant.h"

namespace ddc::methods {

// Shifts of Byte, Integer and Long variants; the result has the value's type. A negative count
// shifts the other way; a count of 0 returns the value whatever its type; any other type fails
// with kErrInvalidArg "wrong data type".
namespace BinaryShift {
host::Variant RShift(const host::Variant& value, std::int32_t count);
host::Variant LShift(const host::Variant& value, std::int32_t count);
}  // namespace BinaryShift

// True (-1) when all eleven exponent bits of x are ones: NaN, +infinity or -infinity.
host::Bool16 IsNanOrInfinity(double x);

}  // namespace ddc::methods
