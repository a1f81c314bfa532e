/*
 * Turns a variable's host value into text a person reads, and typed text back into the variant the
 * host stores. The Presenter builds its map from each variable governed by a unit relation to that
 * relation's unit variable once, at construction; unit(), unit_variable() and is_unit_variable()
 * only read it. value() multiplies by the type's scaling factor and formats through format_number,
 * while parse() divides integer kinds by the same factor so what is typed matches what was shown.
 * entry_json gathers label, value, unit and writability into the JSON shape ddtool prints, masking
 * access codes.
 */
#include "tools/present.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "host/text.h"
#include "runtime/method_context.h"
#include "support/text.h"
#include "tools/cli.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

// An unlisted kind code falls through to its number, e.g. 6 gives "kind 6".
std::string kind_name(std::int32_t kind) {
    switch (static_cast<VarKind>(kind)) {
        case VarKind::Float: return "float";
        case VarKind::Integer: return "integer";
        case VarKind::Unsigned: return "unsigned integer";
        case VarKind::Enumerated: return "enumerated";
        case VarKind::BitEnumerated: return "bit-enumerated";
        case VarKind::PackedAscii: return "packed ASCII";
        case VarKind::Date: return "date";
    }
    return "kind " + std::to_string(kind);
}

// Scans past the flags, width and precision; the conversion must then be the last character. For
// example "3.1f" becomes "%3.1f", and "%5d" with 2.6 prints 3 right-aligned in five places.
std::string format_number(double v, const std::string& format) {
    // Accept exactly one conversion: [flags][width][.precision]conversion. Anything else is not a
    // format we trust with printf.
    std::string f = format.empty() || format[0] != '%' ? "%" + format : format;
    // Index 1 skips the '%' that f is guaranteed to start with.
    std::size_t i = 1;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) ++i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    if (i < f.size() && f[i] == '.') {
        ++i;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    }
    char buf[128];
    // Anything after the conversion character, or a non-numeric conversion such as "%s", fails
    // both tests and reaches the "%G" fallback.
    if (i + 1 == f.size() && std::string_view("fFeEgG").find(f[i]) != std::string_view::npos) {
        std::snprintf(buf, sizeof buf, f.c_str(), v);
        return buf;
    }
    if (i + 1 == f.size() && std::string_view("diuxX").find(f[i]) != std::string_view::npos) {
        // The integer conversions get an "ll" length so the rounded long long matches the argument
        // printf reads, e.g. "%x" becomes "%llx".
        std::string g = f.substr(0, i) + "ll" + f[i];
        std::snprintf(buf, sizeof buf, g.c_str(), static_cast<long long>(std::llround(v)));
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%G", v);
    return buf;
}

// A relation without a unit variable or variable list is skipped; a variable listed by two
// relations keeps whichever relation comes last.
Presenter::Presenter(runtime::ReferenceHost& host, std::string lang) : host_(host), lang_(std::move(lang)) {
    for (const std::string& r : host_.registered(ItemKind::UnitRelation)) {
        Ref<UnitRelation> rel = host_.unit_relation(r);
        Ref<ItemRef> unit = rel->UnitVariable();
        Ref<RelationRefList> vars = rel->Variables();
        if (!unit || !vars) continue;
        for (std::int32_t i = 0; i < vars->Count(); ++i) unit_of_[u8(vars->Item(i)->Name())] = u8(unit->Name());
    }
}

std::string Presenter::text(const Str& multi) const { return localized(u8(multi), lang_); }

std::string Presenter::label(const std::string& name) {
    Ref<Variable> v = host_.variable(name);
    return v->HasLabel() ? text(v->Label()) : name;
}

std::string Presenter::unit_variable(const std::string& name) const {
    auto it = unit_of_.find(name);
    return it == unit_of_.end() ? std::string() : it->second;
}

// A constant unit wins; otherwise the unit variable's current value is read as an enumeration
// code, and "" results when that variable is unregistered or the code has no member.
std::string Presenter::unit(const std::string& name) {
    Ref<Variable> v = host_.variable(name);
    if (v->HasConstantUnit()) return text(v->ConstantUnit());
    std::string uv = unit_variable(name);
    if (uv.empty() || !host_.is_registered(uv, ItemKind::Variable)) return "";
    Ref<VarType> t = host_.variable(uv)->Type();
    auto code = static_cast<std::int32_t>(host_.value(uv).as_double());
    if (Ref<EnumValue> e = t->GetEnumValue(code)) return text(e->Description());
    return "";
}

std::string Presenter::value(const std::string& name) {
    Ref<Variable> v = host_.variable(name);
    Ref<VarType> t = v->Type();
    Variant val = host_.value(name);
    // A string value is returned as is, whatever the type's kind.
    if (val.is_string()) return u8(val.as_string());
    double d = val.as_double();
    switch (static_cast<VarKind>(t->Kind())) {
        case VarKind::Enumerated: {
            auto code = static_cast<std::int32_t>(d);
            if (Ref<EnumValue> e = t->GetEnumValue(code)) return text(e->Description());
            return std::to_string(code) + " (not in the enumeration)";
        }
        // Every member whose bits overlap the value is listed in the enumeration's order, e.g.
        // value 5 with members 1 and 4 gives both texts; no overlap gives "none".
        case VarKind::BitEnumerated: {
            auto bits = static_cast<std::int64_t>(d);
            std::string out;
            for (const Ref<BitEnumValue>& b : t->BitEnumValues())
                if ((bits & b->Value()) != 0) out += (out.empty() ? "" : ", ") + text(b->Description());
            return out.empty() ? "none" : out;
        }
        case VarKind::Float:
        case VarKind::Integer:
        case VarKind::Unsigned: {
            Variant scale = t->ScalingFactor();
            // Shows the scaled value: raw 250 with factor 0.1 reads 25. An empty factor or 1.0
            // leaves the raw number.
            if (!scale.empty() && scale.as_double() != 1.0) d *= scale.as_double();
            return format_number(d, t->HasDisplayFormat() ? u8(t->DisplayFormat()) : "%G");
        }
        default: return format_number(d, "%G");
    }
}

std::string Presenter::value_with_unit(const std::string& name) {
    // Access codes are shown like a password field.
    if (host_.is_secret(name)) return std::string(runtime::kMaskedText);
    std::string v = value(name), u = unit(name);
    return u.empty() ? v : v + " " + u;
}

namespace {

// The whole string must parse as a finite number, so "12x", "", "inf" and a leading '+' or blank
// all give nullopt.
std::optional<double> number(const std::string& s) {
    double d = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc{} || p != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

// Every "²", "³", "°" and "deg" is replaced before lowering case, so "°F" and "degF" both become
// "f" and "m³/h" becomes "m3/h".
std::string typable_unit(std::string s) {
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"²", "2"}, {"³", "3"}, {"°", ""}, {"deg", ""}}) {
        for (std::size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
    }
    return lower_ascii(s);
}

// Scans the map's values, one step per governed variable.
bool Presenter::is_unit_variable(const std::string& name) const {
    return std::any_of(unit_of_.begin(), unit_of_.end(), [&](const auto& kv) { return kv.second == name; });
}

// For enumerations, each member is tried in order against its description in all four languages,
// case-insensitively, then against its numeric value; the first match wins.
Variant Presenter::parse(const std::string& name, const std::string& input) {
    Ref<Variable> v = host_.variable(name);
    Ref<VarType> t = v->Type();
    const auto kind = static_cast<VarKind>(t->Kind());
    // What was typed is quoted back shortened, and never for an access code.
    const std::string quoted = host_.is_secret(name) ? std::string("the value typed") : "'" + excerpt(input) + "'";
    if (kind == VarKind::Enumerated) {
        std::vector<std::string> shown;
        for (const Ref<EnumValue>& e : t->EnumValues()) {
            std::string desc = u8(e->Description());
            for (const char* l : {"en", "fr", "de", "ja"})
                if (lower_ascii(localized(desc, l)) == lower_ascii(input)) return Variant::i4(e->Value());
            if (auto n = number(input); n && *n == e->Value()) return Variant::i4(e->Value());
            shown.push_back(text(e->Description()));
        }
        // A unit also goes by the spellings `ddtool units` takes: degF for °F, m3/h for m³/h.
        if (is_unit_variable(name) && !input.empty())
            for (const Ref<EnumValue>& e : t->EnumValues())
                for (const char* l : {"en", "fr", "de", "ja"})
                    if (typable_unit(localized(u8(e->Description()), l)) == typable_unit(input)) return Variant::i4(e->Value());
        std::string list;
        for (const std::string& s : shown) list += (list.empty() ? "" : ", ") + s;
        throw ToolError(quoted + " is not a value of " + name + "; choose one of: " + list);
    }
    // The size limit counts bytes of the UTF-8 input, so a non-ASCII character uses more than one;
    // dates are passed through unchecked.
    if (kind == VarKind::PackedAscii || kind == VarKind::Date) {
        if (kind == VarKind::PackedAscii && t->HasSize() && static_cast<int>(input.size()) > t->Size())
            throw ToolError(name + " holds at most " + std::to_string(t->Size()) + " characters");
        return Variant::str(u16(input));
    }
    double parsed = 0;
    auto [end, ec] = std::from_chars(input.data(), input.data() + input.size(), parsed);
    // from_chars reports "1e400" as out of range while still consuming it all, so this gives a
    // range message where number() alone would say "takes a number".
    if (ec == std::errc::result_out_of_range && end == input.data() + input.size())
        throw ToolError(quoted + " is out of range for " + name);
    auto n = number(input);
    if (!n) throw ToolError(name + " takes a number, not " + quoted);
    // A person types the shown (scaled) value; the host holds the device's raw value. Limits,
    // handling and validity are the session's to check.
    double scale = t->ScalingFactor().empty() || t->ScalingFactor().as_double() == 0.0 ? 1.0 : t->ScalingFactor().as_double();
    // Integer kinds are unscaled and rounded: with factor 0.1, typed 25.34 becomes 253.4, stored
    // as 253; Float keeps the typed number.
    double raw = kind == VarKind::Float ? *n : *n / scale;
    if (kind != VarKind::Float && scale != 1.0) raw = std::round(raw);
    if (kind == VarKind::Float) {
        // The host keeps a double, the device a single-precision float.
        if (std::fabs(raw) > 3.4028234663852886e38) throw ToolError(quoted + " is out of range for " + name);
        return Variant::r8(raw);
    }
    double d = raw;
    // With a factor other than 1 the value is already rounded, so only unscaled integer kinds can
    // fail here, e.g. "2.5".
    if (d != std::floor(d)) throw ToolError(name + " takes a whole number, not " + quoted);
    if (kind == VarKind::Unsigned && d < 0) throw ToolError(name + " takes no negative number");
    // Applies to Unsigned too, so it tops out at INT32_MAX.
    if (d < INT32_MIN || d > INT32_MAX) throw ToolError(quoted + " is out of range for " + name);
    return Variant::i4(static_cast<std::int32_t>(d));
}

std::string trimmed(const std::string& s) { return std::string(support::trim(s)); }

Json entry_json(Presenter& p, const std::string& name) {
    runtime::ReferenceHost& host = p.host();
    Ref<Variable> v = host.recompute_variable(name);
    // The entry reflects the freshly recomputed item; handling counts as writable unless it was
    // touched and its first handling reads false.
    const bool writable = !(v->HandlingTouched() && v->GetHandling(0) == kFalse);
    const bool masked = host.is_secret(name);
    const std::string mask(runtime::kMaskedText);
    // A masked variable hides both its variant value and its shown text behind the same mask.
    return Json{{"name", name},
                {"label", trimmed(p.label(name))},
                {"value", masked ? Json(mask) : variant_json(host.value(name))},
                {"shown", masked ? mask : trimmed(p.value(name))},
                {"unit", trimmed(p.unit(name))},
                {"writable", writable}};
}

}  // namespace ddc::tool
