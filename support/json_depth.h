// How deep a JSON text nests, counted before it is parsed: a parser builds a node per level, so a
// file or a request of nothing but '[' must be refused before it reaches one.
#pragma once

#include <cstddef>
#include <string_view>

namespace ddc::support {

// The deepest nesting of arrays and objects in `text`, brackets inside strings not counted. Reads
// any text: malformed JSON is the parser's to report.
std::size_t json_depth(std::string_view text);

}  // namespace ddc::support
