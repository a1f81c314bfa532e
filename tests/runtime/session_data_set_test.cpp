// Data set files: the round trip and the errors of malformed files.
#include <gtest/gtest.h>

#include "runtime/data_set.h"

namespace ddc::runtime {
namespace {

using host::Variant;

TEST(SessionDataSet, RoundTripKeepsIdentityOrderAndVariantKinds) {
    DataSet ds;
    ds.device = {.manufacturer_id = 17, .device_type = 184, .device_revision = 5, .device_id = 0x05A3C1, .tag = "TT640"};
    ds.dd = {.manufacturer = "m", .device = "d", .version = "1.4", .server = "s.dll"};
    ds.values = {{"parTemperatureUnit", Variant::i4(32)}, {"parHystereseWidth", Variant::r4(1.5f)},
                 {"tag", Variant::str(u"TT640")}, {"UpDownloadMode", Variant::i2(0)}, {"x", Variant()},
                 {"parPollingAddress", Variant::byte(3)}, {"parSpan", Variant::r8(-2.25)},
                 {"parWriteProtect", Variant::boolean(true)}};
    // Formatting and parsing again must give back all three parts; the values are compared as one
    // container, so each Variant kind, the empty Variant named x and the order in which the values
    // were listed all have to survive the text form.
    const DataSet back = parse_data_set(format_data_set(ds));
    EXPECT_EQ(back.device, ds.device);
    EXPECT_EQ(back.dd, ds.dd);
    EXPECT_EQ(back.values, ds.values);
}

// Names listed in secrets are left out of the text: 862 must appear nowhere in it, and parsing it
// gives back only one value, the tag.
TEST(SessionDataSet, AccessCodesAreNotWritten) {
    DataSet ds;
    ds.values = {{"parProtectCode_DEVICE", Variant::i4(862)}, {"tag", Variant::str(u"T")}};
    ds.secrets = {"parProtectCode_DEVICE"};
    const std::string text = format_data_set(ds);
    EXPECT_EQ(text.find("862"), std::string::npos);
    EXPECT_EQ(parse_data_set(text).values.size(), 1u);
}

TEST(SessionDataSet, MalformedFilesGiveOneLineErrors) {
    // head and device are shared prefixes, so each case below breaks exactly one thing; cutting
    // the last character of device drops its trailing comma, which closes the object with no
    // values member.
    const std::string head = R"({"format":"ddc-data-set","version":1,)";
    const std::string device = R"("device":{"manufacturer_id":17,"device_type":184,"device_revision":5},)";
    struct Case {
        std::string text, error;
    } cases[] = {
        {"{", "f.json: not valid JSON ("},
        {"[]", "f.json: not a data set (\"format\" is not \"ddc-data-set\")"},
        {R"({"format":"ddc-data-set","version":2})", "f.json: unsupported data set version"},
        {head + R"("values":{}})", "f.json: missing \"device\""},
        {head + R"("device":{"manufacturer_id":17,"device_revision":5},"values":{}})", "f.json: missing \"device.device_type\""},
        {head + R"("device":{"manufacturer_id":"x","device_type":184,"device_revision":5},"values":{}})",
         "f.json: the device identity holds a value of the wrong type"},
        {head + device.substr(0, device.size() - 1) + "}", "f.json: missing \"values\""},
        {head + device + R"("values":{"a":{"v":1}}})", "f.json: value of a has no \"vt\""},
        {head + device + R"("values":{"a":{"vt":"i2","v":70000}}})", "f.json: value of a is not a i2 integer"},
        {head + device + R"("values":{"a":{"vt":"cy","v":1}}})", "f.json: value of a has the unknown type \"cy\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The second argument is the name that every error message starts with.
            parse_data_set(c.text, "f.json");
            ADD_FAILURE() << "accepted";
        } catch (const SessionError& e) {
            const std::string what = e.what();
            // Only the start is compared, because some messages go on with details of their own
            // after the expected text, such as the JSON parser's reason after "not valid JSON (".
            EXPECT_EQ(what.substr(0, c.error.size()), c.error);
            // Each error must be a single line, with no newline anywhere in it.
            EXPECT_EQ(what.find('\n'), std::string::npos);
        }
    }
}

// A folder and a path that does not exist each raise SessionError instead of giving back an empty
// data set.
TEST(SessionDataSet, FilesThatCannotBeReadAreNamed) {
    struct Case {
        std::string path, error;
    } cases[] = {
        {::testing::TempDir(), "is a folder, not a data set file"},
        {"/no/such/data-set.json", "/no/such/data-set.json: cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            load_data_set(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const SessionError& e) {
            // Matched anywhere in the message, not as a prefix, because the folder case is checked
            // only by its wording and not by the path in front of it.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace ddc::runtime
