// How ddtool shows variables to a person: values in their display format, enumeration texts, units,
// and typed input for writes, all in the chosen language.
#pragma once

#include <map>
#include <string>

#include "runtime/reference_host.h"
#include "tools/host_session.h"

namespace ddc::tool {

// The kinds of value a variable's type descriptor can name.
enum class VarKind : std::int32_t { Float = 0, Integer = 2, Unsigned = 3, Enumerated = 4, BitEnumerated = 5,
                                    PackedAscii = 8, Date = 11 };
std::string kind_name(std::int32_t kind);

// A number in a display or edit format: printf-style ("%G") or the same without the "%" ("3.1f").
// A format that is not one plain numeric conversion falls back to "%G".
std::string format_number(double v, const std::string& format);

// Without the blanks the module pads texts with.
std::string trimmed(const std::string& s);

// A unit as a person can type it: "m3/h" for "m³/h", "degF" or "F" for "°F", any case.
std::string typable_unit(std::string unit);

class Presenter {
public:
    Presenter(runtime::ReferenceHost& host, std::string lang);

    std::string text(const host::Str& multi) const;  // the chosen language's segment
    std::string label(const std::string& name);      // the variable's label, or its name
    // The unit shown after a value: the constant unit, or the enumeration text of the unit
    // variable of the unit relation that governs the variable ("" when none).
    std::string unit(const std::string& name);
    // The current value as the host holds it, formatted, without unit.
    std::string value(const std::string& name);
    // value + " " + unit; "***" for an access code.
    std::string value_with_unit(const std::string& name);
    // The unit variable governing `name`, if any.
    std::string unit_variable(const std::string& name) const;
    // Whether `name` is the unit variable of some unit relation.
    bool is_unit_variable(const std::string& name) const;

    // Text typed by a user for a write, typed by the variable: enumeration texts (any language) or
    // values, numbers (unscaled to the raw value), strings within the size. Throws ToolError with a
    // plain explanation.
    host::Variant parse(const std::string& name, const std::string& input);

    runtime::ReferenceHost& host() { return host_; }
    const std::string& lang() const { return lang_; }

private:
    runtime::ReferenceHost& host_;
    std::string lang_;
    std::map<std::string, std::string> unit_of_;  // governed variable -> unit variable
};

// One variable in the form every --json of ddtool uses: name, label, value (its variant form),
// shown (formatted, without unit), unit and writable; strings trimmed; access codes masked.
Json entry_json(Presenter& p, const std::string& name);

}  // namespace ddc::tool
