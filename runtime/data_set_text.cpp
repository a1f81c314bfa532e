#include "runtime/data_set_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ddc::runtime {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string escaped(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
    return buf;
}

// Reads exactly n decimal digits starting at `at`; a non-digit or the end of `s` gives -1, which
// the callers treat as a failed field.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (is_control(static_cast<unsigned char>(c))) out += escaped(static_cast<unsigned char>(c));
        else out += c;
    }
    return out;
}

std::string shorten(std::string_view s, std::size_t max) {
    std::string out;
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Cut only before the first byte of a character.
        if (out.size() >= max && (c & 0xC0) != 0x80) break;
        if (is_control(c)) out += escaped(c);
        else out += static_cast<char>(c);
    }
    if (i < s.size()) out += "\u2026";
    return out;
}

bool has_control_character(std::string_view s) {
    for (char c : s)
        if (is_control(static_cast<unsigned char>(c))) return true;
    return false;
}

std::string display_text(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (is_control(static_cast<unsigned char>(c))) c = ' ';
    return out;
}

bool is_utc_timestamp(std::string_view s) {
    // 2026-05-04T10:30:00Z or 2026-05-04T10:30:00.123Z
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s.back() != 'Z')
        return false;
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    // Seconds up to 60 are accepted; the year may be any four digits.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Leap years give February 29 days: divisible by 4 but not by 100, or divisible by 400, so
    // 1900 keeps 28.
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    if (s.size() == 20) return true;
    // Past 20 bytes there must be a dot and at least one digit before the final Z; a dot directly
    // before Z (21 bytes) fails.
    if (s[19] != '.' || s.size() == 21) return false;
    for (std::size_t i = 20; i + 1 < s.size(); ++i)  // the fraction: digits only
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

std::string non_finite_text(double d) {
    if (std::isnan(d)) return "nan";
    return d < 0 ? "-inf" : "inf";
}

// Only the three exact spellings that non_finite_text writes are accepted; on any other text `out`
// is left unchanged and false is returned.
bool parse_non_finite(std::string_view s, double& out) {
    if (s == "nan") out = std::numeric_limits<double>::quiet_NaN();
    else if (s == "inf") out = std::numeric_limits<double>::infinity();
    else if (s == "-inf") out = -std::numeric_limits<double>::infinity();
    else return false;
    return true;
}

}  // namespace ddc::runtime
