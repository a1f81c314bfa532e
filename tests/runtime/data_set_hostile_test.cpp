// Data set files a person or a peer can hand us: whatever they hold, loading ends in a data set or
// in one line that names the file and the place, never in a crash, a hang or a 2 GB read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "runtime/data_set.h"
#include "support/temp_dir.h"

namespace ddc::runtime {
namespace {

namespace fs = std::filesystem;

using ddc::test::TempDir;

// Binary mode keeps the bytes, including invalid UTF-8, unchanged in the file.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Valid head of a file up to and including the complete mark. kHead.substr(0, kHead.size() - 16)
// cuts the 16 characters of "complete":true, so a case can put false in their place.
const std::string kHead = R"({"format":"ddc-data-set","version":1,"complete":true,)";
const std::string kDevice = R"("device":{"manufacturer_id":17,"device_type":184,"device_revision":5},)";

// A data set whose "values" member is `values`.
std::string with_values(const std::string& values) { return kHead + kDevice + R"("values":{)" + values + "}}"; }

// Each bad file must fail to load with one line under 400 characters that starts with the file
// path and holds the expected text. Cases whose text is read also give a line number.
TEST(DataSetHostile, RefusedFilesNameTheFileAndThePlace) {
    TempDir t;
    // 300000 brackets each way. The reader must stop at 32 levels rather than follow them all. For
    // an entry, the message names the path where the nesting began.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    struct Case {
        const char* what;
        std::string text;  // written to the file when `make` is not given
        // Builds a special path in the temp dir instead of writing text.
        std::function<fs::path(const fs::path&)> make;
        std::string error;  // expected part of the message
        bool placed;        // the message gives a line and column
    } cases[] = {
        {"deep nesting inside an entry", with_values(R"("a":{"x":)" + deep + "}"), {}, "nested deeper than 32 levels (at values.a.x", true},
        {"deep nesting as the whole file", deep, {}, "nested deeper than 32 levels", true},
        {"duplicate top-level key", R"({"format":"ddc-data-set","format":"ddc-data-set","version":1})", {},
         "duplicate key \"format\" (at format, line 1, column 26)", true},
        {"duplicate entry", with_values(R"("a":{"vt":"i2","v":1},"a":{"vt":"i2","v":2})"), {}, "duplicate key \"a\" (at values.a", true},
        {"duplicate field of an entry", with_values(R"("a":{"vt":"i2","v":1,"v":2})"), {}, "duplicate key \"v\" (at values.a.v", true},
        {"entry both present and missing",
         kHead.substr(0, kHead.size() - 16) + R"("complete":false,)" + kDevice + R"("values":{"a":{"vt":"i2","v":1}},"missing":{"a":{}}})", {},
         "entry a is both in \"values\" and in \"missing\" (at missing.a", true},
        {"float overflow", with_values(R"("a":{"vt":"r4","v":1e309})"), {}, "the number 1e309 is out of range (at values.a.v, line 1", true},
        {"integer beyond 64 bits", with_values(R"("a":{"vt":"i4","v":99999999999999999999999})"), {}, "value of a is not a i4 integer", true},
        {"r4 beyond float", with_values(R"("a":{"vt":"r4","v":1e300})"), {}, "value of a is out of range for r4 (at values.a", true},
        {"manufacturer id that would wrap",
         kHead + R"("device":{"manufacturer_id":4294967313,"device_type":184,"device_revision":5},"values":{}})", {},
         "device.manufacturer_id is not an integer from 0 to 65535 (at device.manufacturer_id", true},
        {"fractional revision", kHead + R"("device":{"manufacturer_id":17,"device_type":184,"device_revision":5.9},"values":{}})", {},
         "device.device_revision is not an integer from 0 to 255", true},
        {"values as a list", kHead + kDevice + R"("values":[]})", {}, "\"values\" is not an object (at values", true},
        {"number as text", with_values(R"("a":{"vt":"i2","v":"12"})"), {}, "value of a is not a i2 integer", true},
        {"label that is a number", with_values(R"("a":{"vt":"i2","v":1,"label":5})"), {}, "value of a: \"label\" is not a string", true},
        {"completeness as text", R"({"format":"ddc-data-set","version":1,"complete":"yes"})", {}, "\"complete\" is not true or false", true},
        {"impossible time", kHead + R"("taken_at":"2024-02-30T10:00:00Z",)" + kDevice + R"("values":{}})", {},
         "\"taken_at\" is not a UTC time like 2026-05-04T10:30:00Z", true},
        {"missing entry with a value",
         kHead.substr(0, kHead.size() - 16) + R"("complete":false,)" + kDevice + R"("values":{},"missing":{"b":{"v":0}}})", {},
         "missing entry b carries \"v\"; a missing entry has no value", true},
        {"control character in a name", with_values("\"a\\u001b[2Jb\":{\"vt\":\"i2\",\"v\":1}"), {},
         "the entry name \"a\\u001B[2Jb\" holds control characters", true},
        {"invalid UTF-8", with_values("\"a\":{\"vt\":\"bstr\",\"v\":\"\xff\"}"), {}, "not valid JSON (parse error at line 1", true},
        {"FIFO", {}, [](const fs::path& dir) {
             // A FIFO that no one writes to must be refused as a file that is not regular.
             const fs::path p = dir / "fifo.json";
             ::mkfifo(p.c_str(), 0600);
             return p;
         }, "is not a regular file", false},
        {"device", {}, [](const fs::path&) { return fs::path("/dev/zero"); }, "/dev/zero: is not a regular file", false},
        {"folder", {}, [](const fs::path& dir) { return dir; }, "is a folder, not a data set file", false},
        {"oversized", {}, [](const fs::path& dir) {
             // resize_file makes the file one byte over kMaxDataSetBytes without writing data. The
             // message gives both sizes, 4194305 and 4194304.
             const fs::path p = dir / "big.json";
             write_text(p, "");
             fs::resize_file(p, kMaxDataSetBytes + 1);
             return p;
         }, "is too large (4194305 bytes; at most 4194304)", false},
    };
    // Numbers the files written from text, so each case gets its own name.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path p;
        // Cases with make supply their own path. The others write their text to a new file.
        if (c.make) {
            p = c.make(t.dir);
        } else {
            p = t.dir / ("case" + std::to_string(n++) + ".json");
            write_text(p, c.text);
        }
        try {
            load_data_set(p);
            ADD_FAILURE() << "loaded";
        } catch (const SessionError& e) {
            const std::string what = e.what();
            // The path and a colon must come first, and the one-line and length limits apply to
            // every refusal.
            EXPECT_EQ(what.rfind(p.string() + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            EXPECT_LT(what.size(), 400u) << what;
            // Only cases marked placed must give a line. File-type and size refusals come before
            // any text is read.
            if (c.placed) {
                EXPECT_NE(what.find("line "), std::string::npos) << what;
            }
        }
    }
}

// 80000 distinct keys must all load, in file order. The last name, p79999, holds 79999 % 1000 =
// 999.
TEST(DataSetHostile, ManyKeysLoadInOnePass) {
    std::string values;
    for (int i = 0; i < 80000; ++i) values += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":{\"vt\":\"i2\",\"v\":" + std::to_string(i % 1000) + "}";
    const DataSet ds = parse_data_set(with_values(values), "many.json");
    ASSERT_EQ(ds.values.size(), 80000u);
    EXPECT_EQ(ds.values[0].first, "p0");
    EXPECT_EQ(ds.values[79999].first, "p79999");
    EXPECT_EQ(ds.values[79999].second, host::Variant::i2(999));
}

TEST(DataSetHostile, ManyUnknownFieldsGiveAShortList) {
    std::string fields;
    for (int i = 0; i < 80000; ++i) fields += "\"x" + std::to_string(i) + "\":0,\n";
    // with_values("").substr(1) drops the opening brace, so the 80000 unknown fields, one per
    // line, come first in the top-level object.
    const DataSet ds = parse_data_set("{" + fields + with_values("").substr(1), "fields.json");
    ASSERT_EQ(ds.warnings.size(), 21u);
    EXPECT_EQ(ds.warnings[19], "fields.json: unknown field \"x19\" ignored (at x19, line 20, column 1)");
    EXPECT_EQ(ds.warnings[20], "fields.json: 79980 more fields ignored");
}

// A 100000-character name with 70000, beyond i2, must give a message under 400 characters that
// still shows the start of the name.
TEST(DataSetHostile, LongTokensAreShortenedInMessages) {
    const std::string name(100000, 'x');
    try {
        parse_data_set(with_values("\"" + name + "\":{\"vt\":\"i2\",\"v\":70000}"), "long.json");
        ADD_FAILURE() << "accepted";
    } catch (const SessionError& e) {
        EXPECT_LT(std::string(e.what()).size(), 400u);
        EXPECT_NE(std::string(e.what()).find("long.json: value of xxxx"), std::string::npos) << e.what();
    }
}

TEST(DataSetHostile, UnknownNamesAndFieldsAreWarnedAboutNotSilentlyTaken) {
    const std::string text = with_values(R"("parKnown":{"vt":"i2","v":1,"colour":"red"},"parStranger":{"vt":"i2","v":2})");
    // Swaps the closing brace for an unknown top-level comment field.
    const std::string framed = text.substr(0, text.size() - 1) + R"(,"comment":"edited by hand"})";
    const DataSet plain = parse_data_set(framed, "w.json");
    // Without a list of names only the fields can be judged.
    ASSERT_EQ(plain.warnings.size(), 2u);
    EXPECT_NE(plain.warnings[0].find("w.json: unknown field \"colour\" ignored (at values.parKnown.colour, line 1"), std::string::npos)
        << plain.warnings[0];
    EXPECT_NE(plain.warnings[1].find("w.json: unknown field \"comment\" ignored (at comment"), std::string::npos) << plain.warnings[1];

    // With is_known_name set, each entry name it rejects adds a warning after the field warnings.
    DataSetReadOptions options;
    // Only parKnown is known here, so parStranger draws the extra warning.
    options.is_known_name = [](std::string_view name) { return name == "parKnown"; };
    const DataSet checked = parse_data_set(framed, "w.json", options);
    ASSERT_EQ(checked.warnings.size(), 3u);
    EXPECT_EQ(checked.warnings[2], "w.json: parStranger (in \"values\") is not known to the device description; it is ignored");
    EXPECT_EQ(checked.values.size(), 2u);  // kept for display; download looks up only the names it knows
}

}  // namespace
}  // namespace ddc::runtime
