// The host's values in the wire layer's terms: a variable's type as the codec sees it, host values
// to and from codec values, and the check that a value fits its variable's type.
#pragma once

#include <span>
#include <string_view>

#include "hart/value_codec.h"
#include "host/items.h"
#include "host/variant.h"

namespace ddc::runtime {

// The codec's view of a variable type: its kind code and size.
hart::ValueType value_type_of(const host::VarType& type);

// Host values of the wire types: FLOAT r4; the integer kinds i4; PACKED_ASCII a string without
// trailing blanks; DATE the string "YYYY-MM-DD".
hart::WireValue to_wire(const hart::ValueType& type, const host::Variant& value);
host::Variant from_wire(const hart::WireValue& value);

// One host value in its type's bytes, and back (tests, traces).
void encode_variant(hart::Writer& out, const hart::ValueType& type, const host::Variant& value);
host::Variant decode_variant(std::span<const std::uint8_t> bytes, const hart::ValueType& type);

// The value converted to the host's kind for the type; throws SessionError when it cannot be. The
// error names `name` and, unless `secret` (an access code), the value.
host::Variant coerce_value(const hart::ValueType& type, const host::Variant& value, std::string_view name, bool secret);

}  // namespace ddc::runtime
