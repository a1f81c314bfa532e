// Multi-language texts: one string carrying every translation. The default segment comes first and
// is English; each further segment is opened by a two-letter tag between bars ("|fr|", "|de|",
// "|kt|" for romanised Japanese). A text may instead leave the default empty and give English in
// an "|en|" segment. Header only: the host, the tool and the module share it.
//
// The rule, in one place: the English text is the "|en|" segment when it is present and not
// empty, else the default segment. A text in another language falls back to English when its own
// segment is missing or empty. A text with neither (only "|fr|..." say) has no English: empty.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ddc::host {

// A tag starts at `i`: '|', two lower-case letters, '|'.
constexpr bool language_tag_at(std::string_view s, std::size_t i) {
    return i + 4 <= s.size() && s[i] == '|' && s[i + 3] == '|' && s[i + 1] >= 'a' && s[i + 1] <= 'z' &&
           s[i + 2] >= 'a' && s[i + 2] <= 'z';
}

// The segment opened by `tag` ("" for the default segment); none when the text has no such segment.
constexpr std::optional<std::string_view> language_segment(std::string_view text, std::string_view tag) {
    std::size_t start = 0;
    std::string_view current;  // the default segment has no tag
    for (std::size_t i = 0;; ++i) {
        const bool end = i >= text.size();
        if (end || language_tag_at(text, i)) {
            if (current == tag) return text.substr(start, i - start);
            if (end) return std::nullopt;
            current = text.substr(i + 1, 2);
            start = i + 4;
            i += 3;
        }
    }
}

// The English text of a multi-language string.
inline std::string default_language(std::string_view text) {
    if (auto en = language_segment(text, "en"); en && !en->empty()) return std::string(*en);
    return std::string(language_segment(text, "").value_or(""));
}

// The text in the language of `tag` ("fr", "de", "kt", "en"), English when that segment is missing
// or empty.
inline std::string language_text(std::string_view text, std::string_view tag) {
    if (tag != "en")
        if (auto seg = language_segment(text, tag); seg && !seg->empty()) return std::string(*seg);
    return default_language(text);
}

}  // namespace ddc::host
