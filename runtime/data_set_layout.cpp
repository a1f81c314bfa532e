/*
 * Describes the JSON layout of a data set file as constant tables that a reader walks. Each Ctx
 * names a Layout, each Layout lists Fields, and each Field says what its key wants, which message
 * to give when the value does not fit, and how a fitting scalar is stored into the shared Reading.
 * Object fields name the child Ctx that applies inside them. A Field with an empty key matches
 * every key, which is how the values, missing and context lists take any entry name. The
 * value-type table maps each "vt" word to a variant kind with its range, and to_variant turns an
 * entry's "vt" and "v" into a Variant or into a reason it cannot.
 */
#include "runtime/data_set_layout.h"

#include <cmath>
#include <limits>

#include "host/text.h"
#include "runtime/data_set_text.h"

namespace ddc::runtime::data_set_layout {

namespace {

using host::Variant;
using host::VarEnum;

// The narrowing to int loses nothing once fits has held the value to the kDevice maxima of 0xFFFF
// or 0xFF.
void integer_to(int& field, const Scalar& s) { field = static_cast<int>(s.integer()); }

// ---- the members of each object

constexpr Field kRoot[] = {
    {.key = "format", .want = Want::Any,
     .store = [](Reading& r, Scalar& s) { r.format = s.kind == Scalar::String ? s.s : ""; }, .always = true},
    {.key = "version", .want = Want::Any,
     .store = [](Reading& r, Scalar& s) {
         // Want::Any lets every scalar reach this store. A signed integer is kept as it is and an
         // unsigned one only below 1000; any other kind, such as the string "1", becomes -1.
         r.version = s.kind == Scalar::Int ? s.i : s.kind == Scalar::UInt && s.u < 1000 ? static_cast<std::int64_t>(s.u) : -1;
     },
     .always = true},
    {.key = "taken_at", .want = Want::Time, .wrong = "\"taken_at\" is not a UTC time like 2026-05-04T10:30:00Z",
     .store = [](Reading& r, Scalar& s) { r.out.taken_at = s.s; }},
    {.key = "complete", .want = Want::Bool, .wrong = "\"complete\" is not true or false",
     .store = [](Reading& r, Scalar& s) { r.complete = s.b; }},
    {.key = "device", .want = Want::Object, .wrong = "\"device\" is not an object", .child = Ctx::Device, .required = true},
    {.key = "dd", .want = Want::Object, .wrong = "\"dd\" is not an object", .child = Ctx::Dd},
    {.key = "values", .want = Want::Object, .wrong = "\"values\" is not an object", .child = Ctx::Values, .required = true},
    {.key = "missing", .want = Want::Object, .wrong = "\"missing\" is not an object", .child = Ctx::Missing},
    {.key = "context", .want = Want::Object, .wrong = "\"context\" is not an object", .child = Ctx::Context},
};

// The {key} and {max} placeholders let all four integer fields share one message.
constexpr std::string_view kNotInteger = "the device identity holds a value of the wrong type: device.{key} is not an integer from 0 to {max}";
// These maxima equal the bounds format_data_set checks before writing, so any identity it writes
// loads again. device_id and tag may be absent.
constexpr Field kDevice[] = {
    {.key = "manufacturer_id", .want = Want::Integer, .wrong = kNotInteger,
     .store = [](Reading& r, Scalar& s) { integer_to(r.out.device.manufacturer_id, s); }, .max = 0xFFFF, .required = true},
    {.key = "device_type", .want = Want::Integer, .wrong = kNotInteger,
     .store = [](Reading& r, Scalar& s) { integer_to(r.out.device.device_type, s); }, .max = 0xFFFF, .required = true},
    {.key = "device_revision", .want = Want::Integer, .wrong = kNotInteger,
     .store = [](Reading& r, Scalar& s) { integer_to(r.out.device.device_revision, s); }, .max = 0xFF, .required = true},
    {.key = "device_id", .want = Want::Integer, .wrong = kNotInteger,
     .store = [](Reading& r, Scalar& s) { r.out.device.device_id = static_cast<long>(s.integer()); }, .max = 0xFFFFFF},
    {.key = "tag", .want = Want::String, .wrong = "the device identity holds a value of the wrong type: device.tag is not a string",
     .store = [](Reading& r, Scalar& s) { r.out.device.tag = s.s; }},
};

// Each store moves the string out of the Scalar, so s must not be read after store.
constexpr std::string_view kDdWrong = "the description identity holds a value of the wrong type: dd.{key} is not a string";
constexpr Field kDd[] = {
    {.key = "manufacturer", .want = Want::String, .wrong = kDdWrong,
     .store = [](Reading& r, Scalar& s) { r.out.dd.manufacturer = std::move(s.s); }},
    {.key = "device", .want = Want::String, .wrong = kDdWrong, .store = [](Reading& r, Scalar& s) { r.out.dd.device = std::move(s.s); }},
    {.key = "version", .want = Want::String, .wrong = kDdWrong, .store = [](Reading& r, Scalar& s) { r.out.dd.version = std::move(s.s); }},
    {.key = "server", .want = Want::String, .wrong = kDdWrong, .store = [](Reading& r, Scalar& s) { r.out.dd.server = std::move(s.s); }},
};

// The lists: every key is an entry name, every member an entry.
constexpr Field kValues[] = {{.key = {}, .want = Want::Object, .wrong = "{entry} has no \"vt\"", .child = Ctx::Entry}};
// A missing entry has no "vt", so the only shape required of it is an object.
constexpr Field kMissing[] = {{.key = {}, .want = Want::Object, .wrong = "{entry} is not an object", .child = Ctx::MissingEntry}};
constexpr Field kContext[] = {{.key = {}, .want = Want::Object, .wrong = "{entry} has no \"vt\"", .child = Ctx::ContextEntry}};

// The fields of an entry.
constexpr Field kVt = {.key = "vt", .want = Want::String, .wrong = "{entry} has no \"vt\"",
                       .store = [](Reading& r, Scalar& s) { r.entry.vt = std::move(s.s); }};
// "v" accepts any scalar and keeps it whole, because it may come before "vt" in the file;
// to_variant judges it afterwards against the type word.
constexpr Field kV = {.key = "v", .want = Want::Any, .store = [](Reading& r, Scalar& s) { r.entry.v = std::move(s); }};
// Each text is passed through display_text on reading, just as the writer passes it before
// writing.
constexpr Field kLabel = {.key = "label", .want = Want::String, .wrong = "{entry}: \"{key}\" is not a string",
                          .store = [](Reading& r, Scalar& s) { r.entry.text.label = display_text(s.s); }};
constexpr Field kShown = {.key = "shown", .want = Want::String, .wrong = "{entry}: \"{key}\" is not a string",
                          .store = [](Reading& r, Scalar& s) { r.entry.text.shown = display_text(s.s); }};
constexpr Field kUnit = {.key = "unit", .want = Want::String, .wrong = "{entry}: \"{key}\" is not a string",
                         .store = [](Reading& r, Scalar& s) { r.entry.text.unit = display_text(s.s); }};
// Used for vt, v and shown, which format_data_set never writes for a missing entry.
constexpr std::string_view kHasNoValue = "{entry} carries \"{key}\"; a missing entry has no value";
// Context entries are written without texts; if a file has them, they are accepted but not stored,
// and this message reports that.
constexpr std::string_view kForDisplayOnly = "field \"{key}\" of a context value ignored";

// find_field takes the first match, but these keys are all distinct and non-empty, so their order
// does not matter.
constexpr Field kEntry[] = {kVt, kV, kLabel, kShown, kUnit};
constexpr Field kMissingEntry[] = {
    {.key = "vt", .want = Want::Nothing, .wrong = kHasNoValue},
    {.key = "v", .want = Want::Nothing, .wrong = kHasNoValue},
    {.key = "shown", .want = Want::Nothing, .wrong = kHasNoValue},
    kLabel,
    kUnit,
};
constexpr Field kContextEntry[] = {
    kVt,
    kV,
    {.key = "label", .want = Want::Unused, .wrong = kForDisplayOnly},
    {.key = "shown", .want = Want::Unused, .wrong = kForDisplayOnly},
    {.key = "unit", .want = Want::Unused, .wrong = kForDisplayOnly},
};

constexpr std::string_view kEntryNotPlain = "{entry}: \"{key}\" is not a plain value";

// Only the root, device, dd and entry layouts set not_plain, the message for a key that holds an
// object or array where a scalar is wanted.
constexpr Layout kRootLayout = {.fields = kRoot, .not_plain = "\"{key}\" is not a plain value"};
constexpr Layout kDeviceLayout = {
    .fields = kDevice, .not_plain = "the device identity holds a value of the wrong type: device.{key} is not a plain value"};
constexpr Layout kDdLayout = {.fields = kDd, .not_plain = kDdWrong};
// The values and missing lists share Names::Shared, while context has Names::Own.
constexpr Layout kValuesLayout = {.fields = kValues, .word = "value of ", .names = Names::Shared};
constexpr Layout kMissingLayout = {.fields = kMissing, .word = "missing entry ", .names = Names::Shared};
constexpr Layout kContextLayout = {.fields = kContext, .word = "context value of ", .names = Names::Own};
constexpr Layout kEntryLayout = {.fields = kEntry, .not_plain = kEntryNotPlain, .word = "value of ", .entry = true};
constexpr Layout kMissingEntryLayout = {.fields = kMissingEntry, .not_plain = kEntryNotPlain, .word = "missing entry ", .entry = true};
constexpr Layout kContextEntryLayout = {.fields = kContextEntry, .not_plain = kEntryNotPlain, .word = "context value of ", .entry = true};
// With no fields, find_field returns null for every key, and warns_unknown false keeps unknown
// keys here from giving warnings.
constexpr Layout kSkipLayout = {.warns_unknown = false};

// ---- value types

// Anything that rounds to the largest float is still one; half a step beyond it rounds to infinity.
constexpr double kR4Limit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

// ui1, i2 and i4 carry the inclusive range that to_variant checks, and r4 and r8 carry a magnitude
// limit. Both find_value_type overloads return the first row that matches.
constexpr ValueType kValueTypes[] = {
    {.word = "empty", .type = VarEnum::Empty},
    {.word = "ui1", .type = VarEnum::UI1, .lo = 0, .hi = 255},
    {.word = "i2", .type = VarEnum::I2, .lo = -32768, .hi = 32767},
    {.word = "i4", .type = VarEnum::I4, .lo = -2147483648LL, .hi = 2147483647LL},
    {.word = "r4", .type = VarEnum::R4, .limit = kR4Limit},
    {.word = "r8", .type = VarEnum::R8, .limit = std::numeric_limits<double>::infinity()},
    {.word = "bstr", .type = VarEnum::Bstr},
    {.word = "bool", .type = VarEnum::Bool},
};

}  // namespace

// Ctx::Skip gets the field-less kSkipLayout.
const Layout& layout(Ctx ctx) {
    switch (ctx) {
        case Ctx::Root: return kRootLayout;
        case Ctx::Device: return kDeviceLayout;
        case Ctx::Dd: return kDdLayout;
        case Ctx::Values: return kValuesLayout;
        case Ctx::Missing: return kMissingLayout;
        case Ctx::Context: return kContextLayout;
        case Ctx::Entry: return kEntryLayout;
        case Ctx::MissingEntry: return kMissingEntryLayout;
        case Ctx::ContextEntry: return kContextEntryLayout;
        case Ctx::Skip: break;
    }
    return kSkipLayout;
}

// A field with an empty key matches any key, so each list layout, which has one such field, gives
// every entry name its entry field. Since the loop returns the first match, an empty-key field
// placed before named ones would hide them.
const Field* find_field(const Layout& layout, std::string_view key) {
    for (const Field& f : layout.fields)
        if (f.key == key || f.key.empty()) return &f;
    return nullptr;
}

// Only scalar wants are judged here. Object, Nothing and Unused return false because no scalar
// fits them. With max 0xFF, Int 255 fits, while -1 and UInt 256 do not.
bool fits(const Field& field, const Scalar& s) {
    switch (field.want) {
        case Want::Any: return true;
        case Want::String: return s.kind == Scalar::String;
        case Want::Bool: return s.kind == Scalar::Bool;
        case Want::Integer:
            return (s.kind == Scalar::Int && s.i >= 0 && s.i <= field.max) ||
                   (s.kind == Scalar::UInt && s.u <= static_cast<std::uint64_t>(field.max));
        case Want::Time: return s.kind == Scalar::String && is_utc_timestamp(s.s);
        case Want::Object:
        case Want::Nothing:
        case Want::Unused: break;
    }
    return false;
}

const ValueType* find_value_type(std::string_view word) {
    for (const ValueType& t : kValueTypes)
        if (t.word == word) return &t;
    return nullptr;
}

const ValueType* find_value_type(host::VarEnum type) {
    for (const ValueType& t : kValueTypes)
        if (t.type == type) return &t;
    return nullptr;
}

std::optional<Variant> to_variant(const ValueType& t, const std::optional<Scalar>& value, std::string& why) {
    // Empty needs no "v", and any "v" that is given is ignored.
    if (t.type == VarEnum::Empty) return Variant();
    if (!value) {
        why = "has no \"v\"";
        return std::nullopt;
    }
    const Scalar& v = *value;
    switch (t.type) {
        case VarEnum::Empty: break;
        case VarEnum::UI1:
        case VarEnum::I2:
        case VarEnum::I4: {
            // A negative number only arrives as Int, so lo is tested only there. For i2, Int
            // -40000 fails lo and UInt 40000 fails hi.
            const bool fits = (v.kind == Scalar::Int && v.i >= t.lo && v.i <= t.hi) ||
                              (v.kind == Scalar::UInt && v.u <= static_cast<std::uint64_t>(t.hi));
            if (!fits) {
                why = "is not a " + std::string(t.word) + " integer (" + std::to_string(t.lo) + " to " + std::to_string(t.hi) + ")";
                return std::nullopt;
            }
            const std::int64_t i = v.integer();
            if (t.type == VarEnum::UI1) return Variant::byte(static_cast<std::uint8_t>(i));
            if (t.type == VarEnum::I2) return Variant::i2(static_cast<std::int16_t>(i));
            return Variant::i4(static_cast<std::int32_t>(i));
        }
        case VarEnum::R4:
        case VarEnum::R8: {
            double d;
            if (v.is_number()) d = v.number();
            else if (v.kind != Scalar::String || !parse_non_finite(v.s, d)) {
                why = "is not a number";
                return std::nullopt;
            }
            // Only finite values are held to the limit, so infinities and NaN pass. Because the r8
            // limit is infinity, every finite double fits r8.
            if (std::isfinite(d) && std::fabs(d) >= t.limit) {
                why = "is out of range for " + std::string(t.word);
                return std::nullopt;
            }
            return t.type == VarEnum::R4 ? Variant::r4(static_cast<float>(d)) : Variant::r8(d);
        }
        case VarEnum::Bstr:
            if (v.kind == Scalar::String) return Variant::str(host::u16(v.s));
            why = "is not a string";
            return std::nullopt;
        case VarEnum::Bool:
            if (v.kind == Scalar::Bool) return Variant::boolean(v.b);
            why = "is not a boolean";
            return std::nullopt;
    }
    // The Empty case breaks out of the switch here, but it was already handled at the top.
    return Variant();
}

}  // namespace ddc::runtime::data_set_layout
