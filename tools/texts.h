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

}  // namespace ddc::tool
