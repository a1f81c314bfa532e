// "Key=Value" lines, as the module's text records and the registry's <CLSID>.ini files hold them.
// Both are outside input (a module file, a folder anyone may write into): whatever the bytes, the
// reader gives keys and values that are valid UTF-8 and hold no line break.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ddc::tool {

// The pairs in file order. Lines end in LF (a CR before it is dropped); empty lines, lines starting
// with '#' and lines without '=' are skipped; a value runs to the end of its line, blanks included.
// Bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_key_values(std::string_view text);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace ddc::tool
