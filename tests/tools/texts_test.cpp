// Choosing one language out of a multi-language text.
#include <gtest/gtest.h>

#include "tools/texts.h"

namespace {

struct TextCase {
    const char* text;
    const char* lang;
    const char* expected;
};

constexpr TextCase kCases[] = {
    // all four languages present
    {.text = "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu", .lang = "en", .expected = "Tag"},
    {.text = "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu", .lang = "fr", .expected = "Référence"},
    {.text = "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu", .lang = "de", .expected = "Instr.kennzeichen"},
    {.text = "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu", .lang = "ja", .expected = "tagu"},
    // a missing language falls back to the default segment
    {.text = "Device status|de|Gerätestatus", .lang = "fr", .expected = "Device status"},
    {.text = "Device status|de|Gerätestatus", .lang = "ja", .expected = "Device status"},
    // empty default with an explicit English segment
    {.text = "|en|liquid temp.", .lang = "en", .expected = "liquid temp."},
    {.text = "|en|liquid temp.", .lang = "de", .expected = "liquid temp."},
    {.text = "|en|Download aborted.|de|Download abgebrochen", .lang = "de", .expected = "Download abgebrochen"},
    {.text = "|en|Download aborted.|de|Download abgebrochen", .lang = "fr", .expected = "Download aborted."},
    // Japanese passages written as-is lose their markers
    {.text = "Kelvin|de|Kelvin|kt|.b.Kelvin.e.", .lang = "ja", .expected = "Kelvin"},
    {.text = "x|kt|.b.Deg .e.serusiusu", .lang = "ja", .expected = "Deg serusiusu"},
    {.text = "x|kt|.b.USL.e.ti (altupa- sennsa- rimiltutoti)", .lang = "ja", .expected = "USLti (altupa- sennsa- rimiltutoti)"},
    // markers outside the Japanese segment are text
    {.text = "a.b.c", .lang = "en", .expected = "a.b.c"},
    // plain texts and empty texts
    {.text = "pF", .lang = "de", .expected = "pF"},
    {.text = "", .lang = "fr", .expected = ""},
    // an empty segment of the wanted language counts as missing
    {.text = "Reset|fr||de|Rücksetzen", .lang = "fr", .expected = "Reset"},
    // a bar that is not a tag stays in the text
    {.text = "a|b|c|de|d", .lang = "en", .expected = "a|b|c"},
};

TEST(ToolTexts, PicksTheLanguageSegmentWithFallBack) {
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.lang);
        EXPECT_EQ(ddc::tool::localized(c.text, c.lang), c.expected);
    }
}

}  // namespace
