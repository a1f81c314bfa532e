#include "tools/texts.h"

#include <optional>

namespace ddc::tool {

namespace {

bool is_tag_at(std::string_view s, std::size_t i) {
    return i + 4 <= s.size() && s[i] == '|' && s[i + 3] == '|' && s[i + 1] >= 'a' && s[i + 1] <= 'z' &&
           s[i + 2] >= 'a' && s[i + 2] <= 'z';
}

// The segment opened by `tag` ("" for the default segment), or nothing when the text has none.
std::optional<std::string_view> segment(std::string_view s, std::string_view tag) {
    std::size_t start = 0;
    std::string_view current;  // the default segment has no tag
    for (std::size_t i = 0;; ++i) {
        bool end = i >= s.size();
        if (end || is_tag_at(s, i)) {
            if (current == tag) return s.substr(start, i - start);
            if (end) return std::nullopt;
            current = s.substr(i + 1, 2);
            start = i + 4;
            i += 3;
        }
    }
}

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
    std::string_view tag = lang == "ja" ? "kt" : lang;
    if (tag != "en") {
        if (auto seg = segment(text, tag); seg && !seg->empty())
            return tag == "kt" ? without_markers(*seg) : std::string(*seg);
    }
    if (auto en = segment(text, "en"); en && !en->empty()) return std::string(*en);
    return std::string(segment(text, "").value_or(""));
}

std::size_t display_width(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string pad_to(const std::string& text, std::size_t width) {
    std::size_t w = display_width(text);
    return text + std::string(w < width ? width - w : 1, ' ');
}

}  // namespace ddc::tool
