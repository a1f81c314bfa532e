// Values at the host boundary: 16-bit booleans, UTF-16 strings, the Variant and host errors.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace ddc::host {

using Str = std::u16string;
using StrView = std::u16string_view;

// Booleans exchanged with the host: 0 false, -1 (all bits set) true.
using Bool16 = std::int16_t;
inline constexpr Bool16 kTrue = -1;
inline constexpr Bool16 kFalse = 0;
constexpr Bool16 to_bool16(bool b) noexcept { return b ? kTrue : kFalse; }

// Variant kinds, numbered as the automation variant types they stand for.
enum class VarEnum : std::uint16_t {
    Empty = 0,
    I2 = 2,     // Integer
    I4 = 3,     // Long
    R4 = 4,     // Single
    R8 = 5,     // Double
    Bstr = 8,   // String
    Bool = 11,  // Boolean (16-bit)
    UI1 = 17,   // Byte
};

// Type codes of variables (VarType::Kind), numbered as the descriptions number them.
enum class VarTypeCode : std::int32_t {
    Float = 0,
    Integer = 2,
    Unsigned = 3,
    Enumerated = 4,
    BitEnumerated = 5,
    PackedAscii = 8,
    Date = 11,
};

class Variant {
public:
    struct BoolValue {
        Bool16 v;
        bool operator==(const BoolValue&) const = default;
    };

    Variant() = default;
    static Variant byte(std::uint8_t v) { return Variant(Data{v}); }
    static Variant i2(std::int16_t v) { return Variant(Data{v}); }
    static Variant i4(std::int32_t v) { return Variant(Data{v}); }
    static Variant r4(float v) { return Variant(Data{v}); }
    static Variant r8(double v) { return Variant(Data{v}); }
    static Variant str(Str v) { return Variant(Data{std::move(v)}); }
    static Variant boolean(bool v) { return Variant(Data{BoolValue{to_bool16(v)}}); }

    VarEnum vt() const noexcept {
        switch (d_.index()) {
            case 1: return VarEnum::UI1;
            case 2: return VarEnum::I2;
            case 3: return VarEnum::I4;
            case 4: return VarEnum::R4;
            case 5: return VarEnum::R8;
            case 6: return VarEnum::Bstr;
            case 7: return VarEnum::Bool;
            default: return VarEnum::Empty;
        }
    }
    bool empty() const noexcept { return d_.index() == 0; }
    bool is_numeric() const noexcept { return (d_.index() >= 1 && d_.index() <= 5) || d_.index() == 7; }
    bool is_string() const noexcept { return d_.index() == 6; }

    // Numeric value whatever the numeric kind; a string or empty variant gives 0.
    double as_double() const noexcept {
        switch (d_.index()) {
            case 1: return std::get<1>(d_);
            case 2: return std::get<2>(d_);
            case 3: return std::get<3>(d_);
            case 4: return std::get<4>(d_);
            case 5: return std::get<5>(d_);
            case 7: return std::get<7>(d_).v;
            default: return 0.0;
        }
    }
    const Str& as_string() const {
        static const Str kEmpty;
        return d_.index() == 6 ? std::get<6>(d_) : kEmpty;
    }

    bool operator==(const Variant&) const = default;

private:
    using Data = std::variant<std::monostate, std::uint8_t, std::int16_t, std::int32_t, float, double,
                              Str, BoolValue>;
    explicit Variant(Data d) : d_(std::move(d)) {}
    Data d_;
};

// A failed host or module call: the counterpart of a failing status with its error source.
class HostError : public std::runtime_error {
public:
    HostError(std::int32_t code, std::string source, const std::string& what)
        : std::runtime_error(what), code_(code), source_(std::move(source)) {}
    std::int32_t code() const noexcept { return code_; }
    const std::string& source() const noexcept { return source_; }

private:
    std::int32_t code_;
    std::string source_;
};

inline constexpr std::int32_t kErrInvalidArg = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kErrFail = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t kErrPointer = static_cast<std::int32_t>(0x80004003u);

}  // namespace ddc::host
