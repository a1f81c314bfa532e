// Small text rules shared by the data set reader and writer: how texts from a file may appear in a
// one-line message, how display texts are cleaned, and the spelling of times and non-finite numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ddc::runtime {

// At most `max` bytes of `s` (cut on a character boundary, "…" appended when cut), control
// characters shown as \uXXXX, so that a hostile name or token cannot flood or break a message.
std::string shorten(std::string_view s, std::size_t max = 60);
// `s` with control characters shown as \uXXXX.
std::string printable(std::string_view s);
bool has_control_character(std::string_view s);
// A label, shown text or unit as stored and displayed: control characters become spaces.
std::string display_text(std::string_view s);

// "YYYY-MM-DDTHH:MM:SSZ", optionally with fractional seconds, a real date and time of day.
bool is_utc_timestamp(std::string_view s);

// Non-finite floats have no JSON number: they are stored as the strings "nan", "inf" and "-inf".
std::string non_finite_text(double d);
bool parse_non_finite(std::string_view s, double& out);

}  // namespace ddc::runtime
