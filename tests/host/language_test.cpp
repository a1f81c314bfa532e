// The segment rules of multi-language texts, shared by the host's messages and the tool's output.
#include <gtest/gtest.h>

#include "host/language.h"
#include "tools/texts.h"

namespace {

TEST(HostLanguage, EnglishIsTheEnSegmentElseTheDefault) {
    struct Case {
        const char* text;
        const char* english;
    } cases[] = {
        {"Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu", "Tag"},  // default segment first
        {"|en|liquid temp.", "liquid temp."},                       // empty default, tagged English
        {"|en|Download aborted.|de|Download abgebrochen", "Download aborted."},
        {"Default|en|English", "English"},  // both: the tagged segment says what English is
        {"Reset|en|", "Reset"},             // an empty English segment counts as missing
        {"|fr|Seul", ""},                   // no English at all: nothing, not the French
        {"Offline", "Offline"},             // no tag: a plain default text
        {"", ""},
        {"a|b|c|de|d", "a|b|c"},  // a bar that is not a tag stays in the text
        {"x|EN|y", "x|EN|y"},     // tags are lower case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ddc::host::default_language(c.text), c.english);
        // The tool's English is the host's English.
        EXPECT_EQ(ddc::tool::localized(c.text, "en"), c.english);
    }
}

TEST(HostLanguage, OtherLanguagesFallBackToEnglish) {
    EXPECT_EQ(ddc::host::language_text("Device status|de|Gerätestatus", "de"), "Gerätestatus");
    EXPECT_EQ(ddc::host::language_text("Device status|de|Gerätestatus", "fr"), "Device status");
    EXPECT_EQ(ddc::host::language_text("Reset|fr||de|Rücksetzen", "fr"), "Reset");
    EXPECT_EQ(ddc::host::language_text("|fr|Seul", "fr"), "Seul");
    EXPECT_FALSE(ddc::host::language_segment("Offline", "de").has_value());
    EXPECT_EQ(ddc::host::language_segment("Offline|de|", "de"), std::string_view());
}

}  // namespace
