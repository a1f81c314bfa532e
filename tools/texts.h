// Choosing the user's language in the module's multi-language texts.
#pragma once

#include <string>
#include <string_view>

namespace ddc::tool {

// `text` is one string carrying every translation: a default (English) segment, then segments
// opened by tags "|xx|" ("|en|", "|fr|", "|de|", "|kt|" for romanised Japanese). `lang` is one of
// en, fr, de, ja. Gives the segment of that language; when it is missing or empty, the English one
// (the default segment, or "|en|" when the default is empty). In the Japanese segment the ".b."
// and ".e." markers around passages written as-is are dropped.
std::string localized(std::string_view text, std::string_view lang);

// Columns a UTF-8 text takes on a terminal (one per character), for aligning columns.
std::size_t display_width(std::string_view utf8);
// `text` followed by blanks up to `width` columns (at least one blank).
std::string pad_to(const std::string& text, std::size_t width);

}  // namespace ddc::tool
