/*
 * Makes arbitrary bytes into valid UTF-8 and splits "Key=Value" text into pairs. valid_utf8 takes
 * each lead byte's sequence length, checks the continuation bytes and the decoded code point's
 * range, then copies a good sequence whole or writes U+FFFD for a single bad byte and resumes at
 * the next byte. parse_key_values passes every key and value through valid_utf8.
 */
#include "tools/key_value_text.h"

namespace ddc::tool {

std::string valid_utf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t min = 0;
        // A stray continuation byte or a lead byte from 0xF8 up leaves len at 0 and becomes
        // U+FFFD.
        if (b < 0x80) len = 1;
        else if ((b & 0xE0) == 0xC0) len = 2, min = 0x80;
        else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800;
        else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000;
        bool ok = len != 0 && i + len <= text.size();
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not UTF-8 either.
        if (ok && len > 1) ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += kReplacement;
            // "\xC3\x28": C3 asks for two bytes, 0x28 is no continuation byte, so U+FFFD is
            // written and '(' is then copied on its own.
            ++i;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_key_values(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without LF is taken whole.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Split at the first '=': "a=b=c" gives key "a" and value "b=c"; "=x" gives an empty key.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(valid_utf8(line.substr(0, eq)), valid_utf8(line.substr(eq + 1)));
    }
    return out;
}

}  // namespace ddc::tool
