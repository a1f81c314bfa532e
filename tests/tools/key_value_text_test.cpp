// The "Key=Value" reader of module records and registry files: outside input, read safely.
#include <gtest/gtest.h>

#include "tools/key_value_text.h"

namespace ddc::tool {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(KeyValueText, ReadsLinesAndMakesEveryByteValidText) {
    struct Case {
        const char* what;
        std::string text;
        Pairs expected;
    } cases[] = {
        {"CR LF, comments, lines without '='", "# made by hand\r\nModule=/opt/m.dll\r\nnot a pair\r\n\r\nVersion= 1.0 \r\n",
         {{"Module", "/opt/m.dll"}, {"Version", " 1.0 "}}},
        {"a value runs to the end of its line", "Name=a=b", {{"Name", "a=b"}}},
        // 0xFF is no UTF-8 byte; C0 AF is an overlong '/'; ED A0 80 a surrogate: each byte becomes U+FFFD.
        {"bytes that are not UTF-8", "Key=\xFF x \xC0\xAF \xED\xA0\x80",
         {{"Key", "\xEF\xBF\xBD x \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"UTF-8 stays as it is", "Device=Temp\xC3\xA9rature \xE2\x84\x83", {{"Device", "Temp\xC3\xA9rature \xE2\x84\x83"}}},
        {"a cut sequence at the end", "K=\xE2\x84", {{"K", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_key_values(c.text), c.expected);
    }
}

}  // namespace
}  // namespace ddc::tool
