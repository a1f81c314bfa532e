// The one check a value passes before it goes to the device, and the paths that must use it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/probe_session.h"
#include "runtime/data_set.h"
#include "runtime/transfer.h"
#include "runtime/wire_values.h"
#include "tools/run_tool.h"

namespace ddc::test {
namespace {

using host::Variant;
using ::testing::HasSubstr;

// The device's own types: tag is 8 packed characters, date a date, manufacturer_id and
// transmitter_revision (the device revision) 1-byte codes, parHystereseWidth a float.
TEST(ValueCheck, RefusesWhatTheDeviceWouldCutWrapOrReplace) {
    ProbeSession p;
    struct Case {
        const char* name;
        Variant value;
        const char* refusal;  // a fragment of the refusal; empty: accepted
    } cases[] = {
        {"tag", Variant::str(u"ABCDEFGH"), ""},
        {"tag", Variant::str(u"abc 123"), ""},  // lower case has the upper-case code
        {"tag", Variant::str(u"ABCDEFGHIJKLMNOP"), "cannot write tag: at most 8 characters"},
        {"tag", Variant::str(u"A~"), "'~' has no packed-ASCII code"},
        {"tag", Variant::str(u"A{B"), "'{' has no packed-ASCII code"},
        {"tag", Variant::str(u"A\tB"), "the byte 0x9 has no packed-ASCII code"},
        {"tag", Variant::str(u"T\u00c4G"), "has no packed-ASCII code"},
        {"tag", Variant::i4(3), "it takes a text"},
        {"date", Variant::str(u"2024-02-29"), ""},
        {"date", Variant::str(u"2024-02-31"), "cannot write date: a date is written YYYY-MM-DD"},
        {"date", Variant::str(u"2023-02-29"), "a date is written YYYY-MM-DD"},
        {"date", Variant::str(u"2024-04-31"), "a date is written YYYY-MM-DD"},
        {"date", Variant::str(u"2156-01-01"), "a date is written YYYY-MM-DD"},
        {"manufacturer_id", Variant::r8(4294967313.0), "4.29497e+09 does not fit its 1-byte type"},
        {"manufacturer_id", Variant::r8(256), "256 does not fit its 1-byte type"},
        {"manufacturer_id", Variant::r8(255), ""},
        {"transmitter_revision", Variant::r8(5.9), "cannot write transmitter_revision: it takes a whole number"},
        {"transmitter_revision", Variant::r8(-1), "does not fit its 1-byte type"},
        {"parHystereseWidth", Variant::r8(1e39), "does not fit its 4-byte float"},
        {"parHystereseWidth", Variant::r8(1.5), ""},
        {"parHystereseWidth", Variant::str(u"1.5"), "it takes a number"},
    };
    p.host->set_value("parProtectCode", Variant::i4(862));  // the user may write: the checks get their turn
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (" " + (c.value.is_string() ? host::u8(c.value.as_string()) : std::to_string(c.value.as_double()))));
        const hart::ValueType type = runtime::value_type_of(*p.host->variable(c.name)->Type());
        std::string refusal;
        try {
            runtime::coerce_value(type, c.value, c.name, p.host->is_secret(c.name));
        } catch (const runtime::SessionError& e) {
            refusal = e.what();
        }
        if (*c.refusal == '\0') EXPECT_EQ(refusal, "");
        else EXPECT_THAT(refusal, HasSubstr(c.refusal));
        // Edits (write, the shell, the browser) are refused with the same text.
        if (*c.refusal != '\0' && std::string(c.name) != "manufacturer_id" && std::string(c.name) != "transmitter_revision") {
            EXPECT_THAT(p.session->check_edit(c.name, c.value), HasSubstr(c.refusal));
        }
    }
}

// A file with a value the device cannot take is refused whole; asked for, the rest goes on.
TEST(ValueCheck, DownloadReportsARefusedTagAsNotWrittenAndSendsNothingOfIt) {
    ProbeSession p;
    p.session->upload();
    runtime::DataSet ds = p.session->snapshot();
    const std::string tag_before = p.probe->tag();
    ds.set("tag", Variant::str(u"SIXTEEN_CHARS_XX"));
    ds.set("parHystereseWidth", Variant::r4(static_cast<float>(p.host->value("parHystereseWidth").as_double() + 0.25)));

    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "partial" : "whole");
        const runtime::DownloadReport r = p.session->download(ds, {}, {.partial = partial, .stop_requested = {}});
        const auto tag = std::find_if(r.not_written.begin(), r.not_written.end(), [](const auto& s) { return s.name == "tag"; });
        ASSERT_NE(tag, r.not_written.end());
        EXPECT_THAT(tag->reason, HasSubstr("cannot write tag: at most 8 characters"));
        EXPECT_EQ(std::count(r.written.begin(), r.written.end(), "tag"), 0);
        EXPECT_EQ(p.probe->tag(), tag_before);  // not cut to "SIXTEEN_"
        EXPECT_EQ(std::count(r.written.begin(), r.written.end(), "parHystereseWidth"), partial ? 1 : 0);
        if (!partial) {
            EXPECT_TRUE(r.written.empty()) << "nothing is sent while a value is refused";
        }
    }
}

TEST(ValueCheck, SetOptionRefusesThroughTheSameCheck) {
    for (const char* set : {"tag=A~B", "date=2024-02-31"}) {
        SCOPED_TRACE(set);
        const ToolResult r = run_tool({"show", "tag", "--set", set});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, -1);
        EXPECT_THAT(r.err, HasSubstr("--set: cannot write"));
    }
}

}  // namespace
}  // namespace ddc::test
