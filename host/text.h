// UTF-8 <-> UTF-16 conversions for names and texts (header-only: the module links no host code).
#pragma once

#include <string>
#include <string_view>

#include "host/variant.h"

namespace ddc::host {

// Converts UTF-8 to UTF-16; malformed input never throws but becomes U+FFFD replacement characters
// in the output.
inline Str u16(std::string_view s) {
    // Names and most texts are ASCII: widen them directly.
    bool ascii = true;
    for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // One pass over every byte decides the path; pure ASCII widens each byte to one code unit of
    // the same value.
    if (ascii) return Str(s.begin(), s.end());
    Str out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t n;
        // The lead byte's high bits give the sequence length and its payload bits: 110xxxxx two
        // bytes, 1110xxxx three, 11110xxx four; any other byte is replaced alone.
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { out.push_back(u'\uFFFD'); ++i; continue; }
        // A sequence cut off by the end of input yields one replacement and ends the conversion.
        if (i + n > s.size()) { out.push_back(u'\uFFFD'); break; }
        bool ok = true;
        for (std::size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // On a bad continuation byte only the lead is skipped, so the following bytes are decoded
        // again as leads.
        if (!ok) { out.push_back(u'\uFFFD'); ++i; continue; }
        i += n;
        // Code points above 0xFFFF become a surrogate pair, e.g. U+1F600 leaves 0xF600, giving
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Converts UTF-16 to UTF-8; an ASCII-only input is narrowed unit by unit.
inline std::string u8(StrView s) {
    bool ascii = true;
    for (char16_t c : s) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out(s.size(), '\0');
        for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(s[i]);
        return out;
    }
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate directly followed by a low one is combined into one code point, and
        // both units are consumed.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        // The byte count follows the code point: below 0x80 one byte, below 0x800 two (U+00E9
        // gives 0xC3 0xA9), below 0x10000 three, else four.
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace ddc::host
