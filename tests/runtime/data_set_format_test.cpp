// The data set file as people and the download read it: entry texts, the time and device it was
// taken from, the selection context, the completeness mark, older files, and saving in one step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "runtime/data_set.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace ddc::runtime {
namespace {

namespace fs = std::filesystem;
using host::Variant;

using ddc::test::TempDir;

using ddc::test::read_file;

// Builds the complete data set most tests here start from: four values, display texts for three of
// them (tag has none), and one context entry, with nothing marked missing.
DataSet probe_data_set() {
    DataSet ds;
    ds.device = {.manufacturer_id = 17, .device_type = 184, .device_revision = 5, .device_id = 0x05A3C1, .tag = "TT640"};
    ds.dd = {.manufacturer = "m", .device = "d", .version = "1.4", .server = "s.dll"};
    ds.taken_at = "2026-05-04T10:30:00Z";
    ds.values = {{"parTemperatureUnit", Variant::i4(32)}, {"parHystereseWidth", Variant::r4(1.5f)},
                 {"EmptyFrequency", Variant::r4(1500.0f)}, {"tag", Variant::str(u"TT640")}};
    ds.texts["parTemperatureUnit"] = {.label = "Temperature unit", .shown = "\u00b0C", .unit = ""};
    ds.texts["parHystereseWidth"] = {.label = "Hysteresis width", .shown = "1.5", .unit = "mm"};
    ds.texts["EmptyFrequency"] = {.label = "Empty frequency", .shown = "1500", .unit = "Hz"};
    // A byte variant, which the written file tags as ui1, as the context check in the next test
    // expects.
    ds.context = {{"parCalibrationSelect", Variant::byte(0)}};
    return ds;
}

// Writes the data set, looks for selected parts in the exact text, then parses it back and
// requires every part to match and no warning.
TEST(DataSetFormat, EntriesAreOneReadableLineAndTextsComeBack) {
    const DataSet ds = probe_data_set();
    const std::string text = format_data_set(ds);
    // One line per entry: a diff of two files names the entry that changed.
    EXPECT_NE(text.find("\n    \"parTemperatureUnit\": {\"vt\": \"i4\", \"v\": 32, \"label\": \"Temperature unit\", \"shown\": \"\u00b0C\"},\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"taken_at\": \"2026-05-04T10:30:00Z\""), std::string::npos);
    // The context is written as its own object, indented like the values, with the byte value
    // tagged ui1.
    EXPECT_NE(text.find("\"context\": {\n    \"parCalibrationSelect\": {\"vt\": \"ui1\", \"v\": 0}\n  }"), std::string::npos) << text;
    // probe_data_set marks nothing missing, so the writer marks the file complete.
    EXPECT_NE(text.find("\"complete\": true"), std::string::npos);

    // The second argument is the file name that prefixes any message or warning.
    const DataSet back = parse_data_set(text, "r.json");
    EXPECT_EQ(back.device, ds.device);
    EXPECT_EQ(back.dd, ds.dd);
    EXPECT_EQ(back.values, ds.values);
    EXPECT_EQ(back.texts, ds.texts);
    EXPECT_EQ(back.context, ds.context);
    EXPECT_EQ(back.taken_at, ds.taken_at);
    EXPECT_TRUE(back.complete());
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
}

// Only vt and v make the value. The label, shown text and unit are kept as text beside it, so a
// shown text of 33 next to v 32 leaves the value at 32.
TEST(DataSetFormat, ShownTextsNeverBecomeValues) {
    const std::string text = R"({"format":"ddc-data-set","version":1,"complete":true,
        "device":{"manufacturer_id":17,"device_type":184,"device_revision":5},
        "values":{"parTemperatureUnit":{"vt":"i4","v":32,"label":"Temperature unit","shown":"33","unit":"\u0007"}}})";
    // Called with a file name so any warning or error would name s.json.
    const DataSet ds = parse_data_set(text, "s.json");
    EXPECT_EQ(*ds.find("parTemperatureUnit"), Variant::i4(32));
    EXPECT_EQ(ds.text("parTemperatureUnit")->shown, "33");
    EXPECT_EQ(ds.text("parTemperatureUnit")->unit, " ");  // control characters never reach a terminal
    // A label alone is no value.
    EXPECT_THROW(parse_data_set(R"({"format":"ddc-data-set","version":1,"complete":true,
        "device":{"manufacturer_id":17,"device_type":184,"device_revision":5},"values":{"a":{"label":"A","shown":"7"}}})"),
                 SessionError);
}

// An entry whose value was not read must leave no value in the file, and writing or checking such
// a set is refused unless the caller allows it.
TEST(DataSetFormat, MissingEntriesCarryNoValueAndAreRefusedUnlessAllowed) {
    DataSet ds = probe_data_set();
    // The upload read neither entry: whatever the host held for them is no value of the device.
    ds.mark_missing("EmptyFrequency");
    ds.mark_missing("tag");
    // mark_missing drops the value too, so find no longer returns the old 1500.
    EXPECT_EQ(ds.find("EmptyFrequency"), nullptr);
    // Without options the writer throws. The message counts the missing entries and names them in
    // the order they were marked.
    try {
        format_data_set(ds);
        ADD_FAILURE() << "an incomplete data set was written without being asked for";
    } catch (const SessionError& e) {
        EXPECT_NE(std::string(e.what()).find("the data set is incomplete (2 entries are missing: EmptyFrequency, tag)"), std::string::npos)
            << e.what();
    }
    // allow_incomplete writes the file anyway, with complete false and a missing section.
    const std::string text = format_data_set(ds, {.allow_incomplete = true});
    EXPECT_NE(text.find("\"complete\": false"), std::string::npos);
    // Each missing entry keeps the label and unit from its texts so a reader sees what was lost.
    // tag has no texts, so its object is empty. The shown text is not carried over.
    EXPECT_NE(text.find("\"missing\": {\n    \"EmptyFrequency\": {\"label\": \"Empty frequency\", \"unit\": \"Hz\"},\n    \"tag\": {}\n  }"),
              std::string::npos)
        << text;
    // Neither the old value nor the shown text 1500 may appear anywhere in the file.
    EXPECT_EQ(text.find("1500"), std::string::npos) << "a placeholder or stale value was written";

    // Parsing restores the missing names in file order and their labels, but gives them no value.
    const DataSet back = parse_data_set(text, "part.json");
    EXPECT_FALSE(back.complete());
    EXPECT_EQ(back.missing, (std::vector<std::string>{"EmptyFrequency", "tag"}));
    EXPECT_EQ(back.find("tag"), nullptr);
    EXPECT_EQ(back.text("EmptyFrequency")->label, "Empty frequency");
    try {
        // The third argument allows an incomplete set. With false the message starts with the file
        // name, lists the entries, and continues after a semicolon.
        check_data_set_complete(back, "part.json", false);
        ADD_FAILURE() << "an incomplete data set passed";
    } catch (const SessionError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("part.json: the data set is incomplete (2 entries are missing: EmptyFrequency, tag;", 0), 0u) << what;
    }
    // The same incomplete set passes once allowed, and a complete set passes without permission.
    EXPECT_NO_THROW(check_data_set_complete(back, "part.json", true));
    EXPECT_NO_THROW(check_data_set_complete(probe_data_set(), "full.json", false));

    // Reading the value again makes the entry whole.
    DataSet mended = back;
    // After set supplies a value for both missing names, complete() reports true again.
    mended.set("tag", Variant::str(u"TT640"));
    mended.set("EmptyFrequency", Variant::r4(1500.0f));
    EXPECT_TRUE(mended.complete());
}

// The complete mark and the missing section must agree. Each of the three contradictions is
// refused with a message that starts with the file name and the reason.
TEST(DataSetFormat, ContradictoryCompletenessMarksAreRefused) {
    const std::string device = R"("device":{"manufacturer_id":17,"device_type":184,"device_revision":5},)";
    struct Case {
        std::string text, error;
    } cases[] = {
        {R"({"format":"ddc-data-set","version":1,"complete":true,)" + device + R"("values":{},"missing":{"a":{}}})",
         "m.json: \"complete\" is true but 1 entries are listed as missing"},
        {R"({"format":"ddc-data-set","version":1,"complete":false,)" + device + R"("values":{}})",
         "m.json: \"complete\" is false but no entry is listed as missing"},
        {R"({"format":"ddc-data-set","version":1,)" + device + R"("values":{},"missing":{"a":{}}})",
         "m.json: lists missing entries but has no \"complete\" mark"},
    };
    // SCOPED_TRACE shows which input failed when a case is accepted or gives another message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_data_set(c.text, "m.json");
            ADD_FAILURE() << "accepted";
        } catch (const SessionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

// A file with neither a complete mark nor a missing section still loads as complete, with a
// warning that its upload's outcome is unknown.
TEST(DataSetFormat, FilesWrittenBeforeTheMarkStillLoad) {
    // As the first version of the tool wrote them.
    const std::string older = R"({
  "format": "ddc-data-set",
  "version": 1,
  "device": {
    "manufacturer_id": 17,
    "device_type": 184,
    "device_revision": 5,
    "device_id": 369601,
    "tag": "TT640"
  },
  "dd": {
    "manufacturer": "m",
    "device": "d",
    "version": "1.4",
    "server": "s.dll"
  },
  "values": {
    "parTemperatureUnit": {
      "vt": "i4",
      "v": 32
    },
    "parHystereseWidth": {
      "vt": "r4",
      "v": 1.5
    },
    "x": {
      "vt": "empty"
    }
  }
}
)";
    const DataSet ds = parse_data_set(older, "old.json");
    EXPECT_EQ(ds.device.device_id, 369601);
    // An entry with vt empty loads as a default Variant, and the values keep the order of the
    // file.
    EXPECT_EQ(ds.values, (NamedValues{{"parTemperatureUnit", Variant::i4(32)}, {"parHystereseWidth", Variant::r4(1.5f)}, {"x", Variant()}}));
    // Without a missing section the set counts as complete even though the file does not say so.
    EXPECT_TRUE(ds.complete());
    ASSERT_EQ(ds.warnings.size(), 1u);
    EXPECT_EQ(ds.warnings[0].rfind("old.json: the file does not say whether its upload completed", 0), 0u) << ds.warnings[0];
}

// Each float must be written so that parsing gives the same bits. The cases are 0.1 in both
// widths, NaN, both infinities and the lowest finite float.
TEST(DataSetFormat, FloatsComeBackBitForBitIncludingNonFiniteOnes) {
    DataSet ds;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ds.values = {{"a", Variant::r4(0.1f)}, {"b", Variant::r4(nan)}, {"c", Variant::r4(-inf)}, {"d", Variant::r8(inf)},
                 {"e", Variant::r8(0.1)}, {"f", Variant::r4(-3.4028235e38f)}};
    // parse_data_set is called here without a file name.
    const DataSet back = parse_data_set(format_data_set(ds));
    ASSERT_EQ(back.values.size(), ds.values.size());
    EXPECT_EQ(back.values[0].second, Variant::r4(0.1f));
    // NaN is checked by its type and std::isnan instead of by equality.
    EXPECT_EQ(back.values[1].second.vt(), host::VarEnum::R4);
    EXPECT_TRUE(std::isnan(back.values[1].second.as_double()));
    EXPECT_EQ(back.values[2].second, Variant::r4(-inf));
    EXPECT_EQ(back.values[3].second, Variant::r8(inf));
    EXPECT_EQ(back.values[4].second, Variant::r8(0.1));
    EXPECT_EQ(back.values[5].second, Variant::r4(-3.4028235e38f));
}

// Lets one write fail with EFBIG, as a full disk would, even for root.
struct FileSizeLimit {
    // The limit in force before the constructor, which the destructor restores.
    rlimit old{};
    // The SIGXFSZ handler in force before the constructor, which the destructor restores.
    void (*old_handler)(int);
    explicit FileSizeLimit(rlim_t bytes) {
        // Ignoring SIGXFSZ makes a write beyond the limit fail with EFBIG instead of ending the
        // process.
        old_handler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        // Only the soft limit changes and the hard limit stays, so the destructor can raise the
        // soft limit back.
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, old_handler);
    }
};

// A failed save must keep the old file and leave no other file behind. Bad targets and an
// unrequested incomplete set must be refused before anything is written.
TEST(DataSetFormat, AFailedSaveLeavesThePreviousFile) {
    TempDir t;
    const fs::path file = t.dir / "probe.json";
    DataSet ds = probe_data_set();
    save_data_set(ds, file);
    const std::string before = read_file(file);
    // Confirms the first save is readable before it serves as the file a failed save must not
    // touch.
    ASSERT_EQ(parse_data_set(before).values, ds.values);

    // Two hundred more entries make the new text far longer than the saved one.
    for (int i = 0; i < 200; ++i) ds.set("p" + std::to_string(i), Variant::r4(static_cast<float>(i)));
    {
        // The limit is ten bytes over the old file, too small for the longer text. The limit ends
        // at the closing brace, before the file is compared.
        FileSizeLimit limit(before.size() + 10);
        try {
            save_data_set(ds, file);
            ADD_FAILURE() << "the write did not fail";
        } catch (const SessionError& e) {
            // The message names the target path followed by write failed.
            EXPECT_NE(std::string(e.what()).find(file.string() + ": write failed"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(read_file(file), before);
    // Only probe.json remains, so whatever the failed save created was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator{}), 1) << "a temporary file was left";

    // Refused before anything is written: a missing folder, a folder in place of the file, and an
    // incomplete data set nobody asked for.
    EXPECT_THROW(save_data_set(ds, t.dir / "no" / "probe.json"), SessionError);
    // A path that is a folder is refused as well.
    EXPECT_THROW(save_data_set(ds, t.dir), SessionError);
    DataSet part = ds;
    part.mark_missing("tag");
    try {
        save_data_set(part, file);
        ADD_FAILURE() << "saved";
    } catch (const SessionError& e) {
        // An incomplete set without permission is refused with the file path first.
        EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": the data set is incomplete", 0), 0u) << e.what();
    }
    EXPECT_EQ(read_file(file), before);
    // The refused save did not create the missing folder.
    EXPECT_FALSE(fs::exists(t.dir / "no"));

    // With the limit gone, the same data set saves and loads back.
    save_data_set(ds, file);
    EXPECT_EQ(load_data_set(file).values, ds.values);
}

// check_data_set_target reports a bad path before an upload starts. A file that does not exist yet
// in an existing folder is accepted.
TEST(DataSetFormat, TheTargetIsCheckedBeforeAnUploadStarts) {
    TempDir t;
    EXPECT_NO_THROW(check_data_set_target(t.dir / "new.json"));
    struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {t.dir / "no" / "new.json", (t.dir / "no").string() + ": folder does not exist"},
        {t.dir, t.dir.string() + ": is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            check_data_set_target(c.path);
            ADD_FAILURE() << "accepted";
        } catch (const SessionError& e) {
            // Each message starts with the offending path: the absent folder, or the folder given
            // in place of a file.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

// utc_timestamp prints whole seconds with a trailing Z, here for epoch zero and for a later
// whole-second point.
TEST(DataSetFormat, TimesAreUtcIso8601) {
    EXPECT_EQ(utc_timestamp(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_timestamp(std::chrono::system_clock::time_point{std::chrono::seconds{1709208000}}), "2024-02-29T12:00:00Z");
}

// format_data_set refuses to write what parse_data_set would reject: a time that is not UTC, an
// identity outside its range (70000 is beyond the 0 to 65535 the reader accepts), a name given
// twice, and a name holding control characters.
TEST(DataSetFormat, WhatTheReaderWouldRefuseIsNeverWritten) {
    struct Case {
        const char* what;
        void (*spoil)(DataSet&);
        std::string error;
    } cases[] = {
        {"a time that is no UTC time", [](DataSet& d) { d.taken_at = "yesterday"; }, "the time the data set was taken is not a UTC time"},
        {"a wrapped manufacturer id", [](DataSet& d) { d.device.manufacturer_id = 70000; }, "the device identity is out of range"},
        {"a name twice", [](DataSet& d) { d.values.emplace_back("tag", Variant::str(u"X")); }, "the data set holds tag twice"},
        {"a name with an escape sequence", [](DataSet& d) { d.values.emplace_back("a\x1b[2J", Variant()); },
         "cannot write the entry name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds = probe_data_set();
        // Each case spoils a fresh copy of the probe set, so the cases do not affect one another.
        c.spoil(ds);
        try {
            format_data_set(ds);
            ADD_FAILURE() << "written";
        } catch (const SessionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace ddc::runtime
