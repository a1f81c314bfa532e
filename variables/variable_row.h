// Descriptor rows of the variable catalogue. One row says everything the generic builder needs to
// fill one host Variable; conditional attributes are named rules evaluated at build time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue_base/fixed_text.h"
#include "host/variant.h"

namespace ddc::variables {

// Host codes of VarType.Kind used by this device.
using Kind = host::VarTypeCode;

// Class flag indices (ClassFlags.Bit) and their masks for the rows.
inline constexpr int kClassHart = 7;
inline constexpr int kClassDevice = 8;
inline constexpr int kClassDynamic = 9;
inline constexpr int kClassDiagnostic = 10;
inline constexpr int kClassLocal = 12;
inline constexpr std::uint16_t HART = 1u << kClassHart;
inline constexpr std::uint16_t DEVICE = 1u << kClassDevice;
inline constexpr std::uint16_t DYNAMIC = 1u << kClassDynamic;
inline constexpr std::uint16_t DIAGNOSTIC = 1u << kClassDiagnostic;
inline constexpr std::uint16_t LOCAL = 1u << kClassLocal;

// Handling: fixed flags, or read plus write as a write-enable rule decides. Untouched leaves the
// host's default alone.
enum class Access : std::uint8_t {
    Untouched,
    R,
    RW,
    W,
    Standard,            // R+W standard
    ElementTemperature,  // R+W element-temperature
    Position,            // R+W position
    Custody,             // R+W custody
};

enum class Validity : std::uint8_t {
    Untouched,
    True,
    False,
    Element,     // element validity (n)
    ZeroAdjust,  // zero-adjust validity (n)
    Interval,    // interval validity
};

// Limits computed from unit variables when the builder runs.
enum class Range : std::uint8_t {
    Constant,  // the row's own min/max, if any
    Distance,
    Probe,
    WaterOffset,
    Temperature,
    SensorLower,
    SensorUpper,
};

// Deviations from the usual step order of the attribute builder.
enum class Order : std::uint8_t {
    Usual,               // validity, label, help, class, handling, type, unit, actions
    HelpFirst,           // HART universal variables: help before label
    UnitBeforeHandling,  // resistance-adjust family
    TypeFirst,           // HART common tables: type and entries, then class
};

struct Limit {
    bool set = false;
    double value = 0;
};
constexpr Limit lim(double v) { return Limit{true, v}; }

struct EnumEntry {
    constexpr EnumEntry() = default;
    constexpr EnumEntry(std::int32_t v, std::string_view t = {}, std::string_view h = {})
        : value(v), text(t), help(h) {}
    std::int32_t value = 0;
    std::string_view text;  // UTF-8 multi-language text, as passed to the host
    std::string_view help;
};

// Output class of a status bit: kind 0 dynamic variable, 2 analog output.
struct OutputClassRow {
    bool set = false;
    std::int32_t kind = 0;
    bool manual = false;
    bool bad = false;
};

struct BitEntry {
    std::int32_t mask = 0;
    std::string_view text;
    bool status_class = false;     // a StatusClass (with an empty OutputClassList) is attached
    std::uint32_t status_bits = 0;  // status-class indices set, as a mask
    OutputClassRow output;
};

// Status-class indices of the status bits.
inline constexpr std::uint32_t HARDWARE = 1u << 0;
inline constexpr std::uint32_t MISC = 1u << 5;
inline constexpr std::uint32_t CORRECTABLE = 1u << 9;
inline constexpr std::uint32_t MORE = 1u << 13;
inline constexpr std::uint32_t IGNORE_IN_TEMPORARY_MASTER = 1u << 15;

struct Actions {
    std::string_view post_edit;
    std::string_view pre_read;
    std::string_view post_read;
    std::string_view pre_write;
    std::string_view post_write;
};

struct VariableRow {
    std::string_view name;
    Order order = Order::Usual;
    std::string_view label;  // empty: no label
    std::string_view help;   // empty: no help
    Validity validity = Validity::Untouched;
    std::int32_t element = 0;  // n of the element rules (20 for the reference resistor)
    std::uint16_t classes = 0;
    Access access = Access::Untouched;
    Kind kind = Kind::Float;
    std::int16_t size = 0;  // 0: not set (FLOAT)
    std::string_view display;
    std::string_view edit;
    double scaling = 0;  // 0: default factor only
    Limit min;
    Limit max;
    Range range = Range::Constant;
    std::span<const EnumEntry> entries;
    std::span<const BitEntry> bits;
    std::string_view copy_texts_from;  // entry texts come from this enumeration variable
    std::string_view unit;
    Actions actions;
};

// ---------------------------------------------------------------- compile-time texts for families

// Family names, labels and method names come from the module's shared compile-time texts.
using module::numbered;
using module::numbered_series;

}  // namespace ddc::variables
