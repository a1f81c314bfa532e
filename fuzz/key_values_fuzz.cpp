// libFuzzer target: the reader of "Key=Value" text, as the module's records and the registry's
// <CLSID>.ini files hold it (ddtool modules, ddtool info). Whatever the bytes, every key and value
// is valid UTF-8 without a line break, and the JSON the tool prints of them can be written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/key_value_text.h"
#include "fuzz/fuzz_targets.h"

namespace ddc::fuzz {

int key_values_fuzz(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json doc = nlohmann::json::object();
    std::size_t bytes = 0;
    for (const auto& [key, value] : ddc::tool::parse_key_values(text)) {
        require(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos, "no line break in a key or value");
        bytes += key.size() + value.size();
        doc[key] = value;
    }
    // Each byte of the input becomes at most the three of U+FFFD.
    require(bytes <= 3 * size, "at most three bytes out for each byte in");
    (void)doc.dump();  // throws (and so fails the run) on text that is not UTF-8
    return 0;
}

}  // namespace ddc::fuzz
