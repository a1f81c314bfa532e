/*
 * Picks one language's text out of a module string that carries every translation, and measures
 * and pads UTF-8 text for terminal columns. localized maps ja to the tag kt and, for that tag
 * only, takes the segment itself and strips its markers; everything else goes to
 * host::language_text.
 */
#include "tools/texts.h"

#include "host/language.h"

namespace ddc::tool {

namespace {

// The i += 2, together with the loop's ++i, steps past all three characters of a marker;
// "a.b.x.e." becomes "ax".
std::string without_markers(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, ".b.") == 0 || s.compare(i, 3, ".e.") == 0) {
            i += 2;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::string localized(std::string_view text, std::string_view lang) {
    const std::string_view tag = lang == "ja" ? "kt" : lang;
    if (tag == "kt")
        if (auto seg = host::language_segment(text, tag); seg && !seg->empty()) return without_markers(*seg);
    return host::language_text(text, tag);
}

std::size_t display_width(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string pad_to(const std::string& text, std::size_t width) {
    std::size_t w = display_width(text);
    // When the text is already as wide as width or wider, one blank is still added:
    // pad_to("abcdef", 5) gives "abcdef ".
    return text + std::string(w < width ? width - w : 1, ' ');
}

}  // namespace ddc::tool
