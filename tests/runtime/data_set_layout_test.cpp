// The members of every object of a data set file: each of the wrong kind is refused with its own text
// and place, each the reader does not know is warned about and ignored, and what is known lands where
// it belongs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/data_set.h"

namespace ddc::runtime {
namespace {

using host::Variant;

// Every file built below starts with these 37 characters, so the first member added after them
// begins at column 38. That is the column the top-level faults report.
const std::string kStart = R"({"format":"ddc-data-set","version":1,)";

// A file with `members` at the top; the members a whole data set needs are left out, since the
// fault under test comes first.
std::string root(const std::string& members) { return kStart + members + "}"; }
// The device object opens 10 characters later, so its first key sits at column 48, as the device
// cases expect.
std::string device(const std::string& members) { return root(R"("device":{)" + members + "}"); }
// The entry's key starts at column 48. Its own members start 5 characters further on, so "vt" sits
// at column 53. With the 100-character name, the key takes 104 characters, which puts "vt" at
// column 152.
std::string value(const std::string& entry, const std::string& name = "a") { return root(R"("values":{")" + name + "\":" + entry + "}"); }
// The entry is placed after "complete":false, so key b lands at column 66 and b's first member at
// column 71.
std::string missing(const std::string& entry) { return root(R"("complete":false,"missing":{"b":)" + entry + "}"); }
// Key c lands at column 49, one further than under "values", because "context" is one letter
// longer.
std::string context(const std::string& entry) { return root(R"("context":{"c":)" + entry + "}"); }

// Each case must throw SessionError whose full text equals the origin, a colon and the expected
// message. Being accepted, or a different message, fails that case alone.
TEST(DataSetLayout, EveryMemberOfTheWrongKindIsRefusedWithItsOwnText) {
    // The name is cut to 60 characters plus an ellipsis in both the message and the path. The
    // reported column still counts all 100 characters.
    const std::string long_name(100, 'x'), shortened = std::string(60, 'x') + "\u2026";
    // The last two cases check the format and version members before any other member. Their
    // faults come earlier in the text, yet their messages win and carry no place.
    struct Case {
        const char* what;
        // The whole file content. It is mostly incomplete beyond the fault under test.
        std::string text;
        std::string error;  // the whole message after the origin
    } cases[] = {
        {"time as an object", root(R"("taken_at":{})"),
         "\"taken_at\" is not a plain value (at taken_at, line 1, column 38)"},
        {"completeness as a list", root(R"("complete":[])"),
         "\"complete\" is not a plain value (at complete, line 1, column 38)"},
        {"identity of the description as text", root(R"("dd":"x")"),
         "\"dd\" is not an object (at dd, line 1, column 38)"},
        {"context as a list", root(R"("context":[])"),
         "\"context\" is not an object (at context, line 1, column 38)"},
        {"missing list as a number", root(R"("missing":5)"),
         "\"missing\" is not an object (at missing, line 1, column 38)"},
        {"device id as an object", device(R"("device_id":{})"),
         "the device identity holds a value of the wrong type: device.device_id is not a plain value (at device.device_id, line 1, column 48)"},
        {"device id beyond 24 bits", device(R"("device_id":16777216)"),
         "the device identity holds a value of the wrong type: device.device_id is not an integer from 0 to 16777215 (at device.device_id, line 1, column 48)"},
        {"negative device type", device(R"("device_type":-1)"),
         "the device identity holds a value of the wrong type: device.device_type is not an integer from 0 to 65535 (at device.device_type, line 1, column 48)"},
        {"tag as a number", device(R"("tag":5)"),
         "the device identity holds a value of the wrong type: device.tag is not a string (at device.tag, line 1, column 48)"},
        {"module file as an object", root(R"("dd":{"server":{}})"),
         "the description identity holds a value of the wrong type: dd.server is not a string (at dd.server, line 1, column 44)"},
        {"description version as a number", root(R"("dd":{"version":1.4})"),
         "the description identity holds a value of the wrong type: dd.version is not a string (at dd.version, line 1, column 44)"},
        {"value as a list", value("[]"),
         "value of a has no \"vt\" (at values.a, line 1, column 48)"},
        {"value as a bare number", value("5"),
         "value of a has no \"vt\" (at values.a, line 1, column 48)"},
        {"missing entry as text", missing(R"("x")"),
         "missing entry b is not an object (at missing.b, line 1, column 66)"},
        {"context value as a bare number", context("1"),
         "context value of c has no \"vt\" (at context.c, line 1, column 49)"},
        {"empty name in the context", root(R"("context":{"":{"vt":"i2","v":1}})"),
         "an entry has an empty name (at context., line 1, column 49)"},
        {"type as a number", value(R"({"vt":5,"v":1})"),
         "value of a has no \"vt\" (at values.a.vt, line 1, column 53)"},
        {"shown text as a list", value(R"({"vt":"i2","v":1,"shown":[]})"),
         "value of a: \"shown\" is not a plain value (at values.a.shown, line 1, column 69)"},
        {"unit as a boolean", value(R"({"vt":"i2","v":1,"unit":true})"),
         "value of a: \"unit\" is not a string (at values.a.unit, line 1, column 69)"},
        {"value without v", value(R"({"vt":"i2"})"),
         "value of a has no \"v\" (at values.a, line 1, column 48)"},
        {"negative ui1", value(R"({"vt":"ui1","v":-1})"),
         "value of a is not a ui1 integer (0 to 255) (at values.a, line 1, column 48)"},
        {"i4 beyond 31 bits", value(R"({"vt":"i4","v":2147483648})"),
         "value of a is not a i4 integer (-2147483648 to 2147483647) (at values.a, line 1, column 48)"},
        {"r8 as a word", value(R"({"vt":"r8","v":"fast"})"),
         "value of a is not a number (at values.a, line 1, column 48)"},
        {"bstr as a number", value(R"({"vt":"bstr","v":1})"),
         "value of a is not a string (at values.a, line 1, column 48)"},
        {"bool as a number", value(R"({"vt":"bool","v":0})"),
         "value of a is not a boolean (at values.a, line 1, column 48)"},
        {"missing entry with a shown text", missing(R"({"shown":"x"})"),
         "missing entry b carries \"shown\"; a missing entry has no value (at missing.b.shown, line 1, column 71)"},
        {"missing entry with a label list", missing(R"({"label":[]})"),
         "missing entry b: \"label\" is not a plain value (at missing.b.label, line 1, column 71)"},
        {"missing entry with a numeric unit", missing(R"({"unit":1})"),
         "missing entry b: \"unit\" is not a string (at missing.b.unit, line 1, column 71)"},
        {"context value with a label object", context(R"({"vt":"i2","v":1,"label":{}})"),
         "context value of c: \"label\" is not a plain value (at context.c.label, line 1, column 70)"},
        {"context value beyond float", context(R"({"vt":"r4","v":1e39})"),
         "context value of c is out of range for r4 (at context.c, line 1, column 49)"},
        {"context value with a type object", context(R"({"vt":{}})"),
         "context value of c: \"vt\" is not a plain value (at context.c.vt, line 1, column 54)"},
        {"a fault, then a file of another format", R"({"values":5,"format":"other","version":1})",
         "not a data set (\"format\" is not \"ddc-data-set\")"},
        {"a fault, then another version", R"({"format":"ddc-data-set","values":5,"version":2})",
         "unsupported data set version (this program reads version 1)"},
        // A long entry name is shortened in the text as in the path.
        {"long name with a type object", value(R"({"vt":{}})", long_name),
         "value of " + shortened + ": \"vt\" is not a plain value (at values." + shortened + ".vt, line 1, column 152)"},
    };
    for (const Case& c : cases) {
        // Names the failing case in gtest's output, since all cases share one test.
        SCOPED_TRACE(c.what);
        try {
            // The second argument is the origin that prefixes every message, checked on the
            // expectation below.
            parse_data_set(c.text, "f.json");
            // Reached only when parsing returned normally.
            ADD_FAILURE() << "accepted";
        } catch (const SessionError& e) {
            // Only SessionError is caught. Any other exception escapes and fails the whole test,
            // not just one case.
            EXPECT_EQ(std::string(e.what()), "f.json: " + c.error);
        }
    }
}

// Unknown members only warn. Parsing must still succeed and fill in every known member of every
// object.
TEST(DataSetLayout, EveryObjectWarnsAboutKeysItDoesNotKnowAndKeepsWhatItKnows) {
    const std::string text = R"({"format":"ddc-data-set","version":1,"complete":false,"colour":1,
"device":{"manufacturer_id":17,"device_type":184,"device_revision":5,"serial":"x"},
"dd":{"manufacturer":"m","vendor":"v"},
"values":{"a":{"vt":"i2","v":1,"note":"n"}},
"missing":{"b":{"label":"B","unit":"mm","note":{}}},
"context":{"c":{"vt":"ui1","v":0,"label":"C","note":[1]}},
"extra":{"deeper":{"deepest":1}}})";
    // Does not throw, even though the data set is marked incomplete and every object carries a
    // member the reader does not know.
    const DataSet ds = parse_data_set(text, "w.json");
    // Nothing below an ignored member is looked at.
    const std::vector<std::string> expected = {
        R"(w.json: unknown field "colour" ignored (at colour, line 1, column 55))",
        R"(w.json: unknown field "serial" ignored (at device.serial, line 2, column 70))",
        R"(w.json: unknown field "vendor" ignored (at dd.vendor, line 3, column 26))",
        R"(w.json: unknown field "note" ignored (at values.a.note, line 4, column 32))",
        R"(w.json: unknown field "note" ignored (at missing.b.note, line 5, column 41))",
        R"(w.json: field "label" of a context value ignored (at context.c.label, line 6, column 34))",
        R"(w.json: unknown field "note" ignored (at context.c.note, line 6, column 46))",
        R"(w.json: unknown field "extra" ignored (at extra, line 7, column 1))",
    };
    // Warnings come in document order, each prefixed with the origin. A label on a context value
    // has its own wording rather than the unknown-field text, because label is known elsewhere but
    // not kept for context values.
    EXPECT_EQ(ds.warnings, expected);
    // Device members the file leaves out take zero, and an empty tag. The ignored "serial" changes
    // nothing.
    EXPECT_EQ(ds.device, (DeviceIdentity{.manufacturer_id = 17, .device_type = 184, .device_revision = 5, .device_id = 0, .tag = ""}));
    // Only "manufacturer" was given; the other description members stay empty.
    EXPECT_EQ(ds.dd, (DdIdentity{.manufacturer = "m", .device = "", .version = "", .server = ""}));
    // The extra "note" member does not stop the value from being read as an i2 of 1.
    EXPECT_EQ(ds.values, (NamedValues{{"a", Variant::i2(1)}}));
    // Missing entries keep only their names here; their label and unit go to texts.
    EXPECT_EQ(ds.missing, std::vector<std::string>{"b"});
    // A ui1 value comes back as Variant::byte.
    EXPECT_EQ(ds.context, (NamedValues{{"c", Variant::byte(0)}}));
    ASSERT_EQ(ds.texts.size(), 1u);  // the context value's label is not kept
    // The ignored "note" object leaves b's label and unit intact, and "shown" stays empty.
    EXPECT_EQ(ds.texts.at("b"), (EntryText{.label = "B", .shown = "", .unit = "mm"}));
}

}  // namespace
}  // namespace ddc::runtime
