// The access-code setting: what a settings file's content gives, and that a present but unusable
// file fails closed (no code in force, no access level granted) with a report naming file and line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "catalogue_base/access_codes.h"
#include "host/module_records.h"
#include "host/text.h"
#include "runtime/module_library.h"
#include "runtime/reference_host.h"
#include "probe/probe_profile.h"

namespace {

namespace fs = std::filesystem;
using ddc::module::AccessCodes;
using ddc::module::load_access_codes;
using ddc::module::parse_access_codes;

// One settings text with either the codes it must give or a part of the problem report it must
// produce.
struct AccessCodeCase {
    std::string text;
    std::optional<AccessCodes> codes;  // nullopt: unusable
    std::string says;                  // part of the problem report
};

// Each text is parsed under the name "codes.txt". A usable text gives all three codes and an empty
// report. Any other text gives no codes and a report with the line and the reason.
TEST(AccessCodes, FileContentsGiveCodesOrAProblemNamingTheLine) {
    const AccessCodeCase cases[] = {
        // A present file replaces the built-in codes whole: it sets all three or none is in force.
        {"", std::nullopt, "codes.txt:1: the file is empty: first_unlock, second_unlock, third"},
        {"# only a comment\n\n   \n", std::nullopt,
         "codes.txt:3: the file ends without setting first_unlock, second_unlock, third"},
        {"first_unlock=100\nsecond_unlock = 200 # service\r\nthird=0\n", AccessCodes{100, 200, 0}, ""},
        {"second_unlock=999", std::nullopt, ":1: the file ends without setting first_unlock, third"},
        {"first_unlock=862\n", std::nullopt, ":1: the file ends without setting second_unlock, third"},
        {"third=1\nfirst_unlock=007\nsecond_unlock=958\n", AccessCodes{7, 958, 1}, ""},
        {"first_unlock=1000\n", std::nullopt, "codes.txt:1: first_unlock is not a code from 0 to 999"},
        {"first_unlock=-1\n", std::nullopt, ":1: first_unlock is not a code"},
        {"first_unlock=+5\n", std::nullopt, ":1: first_unlock is not a code"},
        {"third=8 27\n", std::nullopt, ":1: third is not a code"},
        {"third=\n", std::nullopt, ":1: third is not a code"},
        {"# codes\nfirst_unlok=862\n", std::nullopt, ":2: unknown name"},
        {"first_unlock 862\n", std::nullopt, ":1: expected a line \"name=code\""},
        {"third=1\nthird=2\n", std::nullopt, ":2: third is set twice"},
        {std::string("first_unlock=862\n\x7f\x45LF\x02\x01", 22), std::nullopt, ":2: unreadable characters"},
        {std::string("third=8\0" "27\n", 10), std::nullopt, ":1: unreadable characters"},
        {"second_unlock=958\nthird=827\xc3\xa9\n", std::nullopt, ":2: unreadable characters"},
    };
    // Every failing case must also say "no access level is granted", which is what failing closed
    // means.
    for (const AccessCodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = parse_access_codes(c.text, "codes.txt");
        if (c.codes) {
            ASSERT_TRUE(s.codes.has_value()) << s.problem;
            EXPECT_EQ(s.codes->first_unlock, c.codes->first_unlock);
            EXPECT_EQ(s.codes->second_unlock, c.codes->second_unlock);
            EXPECT_EQ(s.codes->third, c.codes->third);
            EXPECT_EQ(s.problem, "");
        } else {
            EXPECT_FALSE(s.codes.has_value());
            // Only a fragment is compared, so the line prefix and the wording after the reason can
            // vary.
            EXPECT_NE(s.problem.find(c.says), std::string::npos) << s.problem;
            EXPECT_NE(s.problem.find("no access level is granted"), std::string::npos) << s.problem;
        }
    }
}

// A report may be shown to anyone: it never repeats what the line said, codes included.
TEST(AccessCodes, ProblemReportsNeverQuoteTheLine) {
    // Each input contains "47", a valid code, a misspelled name or a malformed value. None of
    // these may reach the report.
    for (const char* text : {"first_unlock=4711\n", "fist_unlock=4711\n", "4711\n", "third=47 11\n"}) {
        SCOPED_TRACE(text);
        const auto s = parse_access_codes(text, "f");
        ASSERT_FALSE(s.codes.has_value());
        EXPECT_EQ(s.problem.find("47"), std::string::npos) << s.problem;
    }
}

// Each test gets its own temporary directory, named after the process id and removed both before
// and after the test.
class AccessCodeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("access_codes_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode writes the content byte for byte, including NUL bytes and bare newlines.
    fs::path write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    fs::path dir;
};

TEST_F(AccessCodeFiles, AbsentFileGivesTheDefaultsAndAnythingElseUnusableFailsClosed) {
    // A missing file is not a failure and gives the default codes.
    const auto absent = load_access_codes((dir / "none.codes").string());
    ASSERT_TRUE(absent.codes.has_value());
    EXPECT_EQ(absent.codes->second_unlock, AccessCodes{}.second_unlock);

    // A directory, a link whose target does not exist and a FIFO give paths that exist but are not
    // regular files.
    fs::create_directories(dir / "folder.codes");
    fs::create_symlink(dir / "moved-away.codes", dir / "dangling.codes");
    ASSERT_EQ(::mkfifo((dir / "fifo.codes").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::string says;
    } cases[] = {
        {write("typo.codes", "first_unlock=862\nsecond_unlock=95B\n"), "typo.codes:2: second_unlock is not a code"},
        {write("binary.codes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10)), "binary.codes:1: unreadable"},
        {dir / "folder.codes", "folder.codes: is not a regular file"},
        {dir / "fifo.codes", "fifo.codes: is not a regular file"},
        {write("huge.codes", std::string(100 * 1024, '#')), "huge.codes: is too large"},
        {write("empty.codes", ""), "empty.codes:1: the file is empty"},
        {write("comments.codes", "# codes come later\n"), "comments.codes:1: the file ends without setting"},
        {write("first.codes", "first_unlock=100\n"), "first.codes:1: the file ends without setting second_unlock, third"},
        {dir / "dangling.codes", "dangling.codes: is a link to nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto s = load_access_codes(c.path.string());
        EXPECT_FALSE(s.codes.has_value());
        EXPECT_NE(s.problem.find(c.says), std::string::npos) << s.problem;
        // The report names the full path, not just the file name.
        EXPECT_NE(s.problem.find(dir.string()), std::string::npos) << "names the whole path: " << s.problem;
    }
}

// The module file as a host loads it, beside a settings file: a usable file reports nothing, an
// unusable one is reported through the entry point and unlocks nothing.
TEST_F(AccessCodeFiles, ModuleBesideAnUnusableFileReportsItAndGrantsNoAccess) {
    // Each call gets a subdirectory named after the length of its content, so calls do not share
    // files. For example, "first_unlock=862\n" is 17 characters and goes to dir/17.
    const auto run = [&](const std::string& codes_file, std::string& problem) {
        const fs::path sub = dir / std::to_string(codes_file.size());
        fs::create_directories(sub);
        // The settings file is looked for beside the module under the module's own file name with
        // a .codes ending, so both files are copied under matching names.
        fs::copy_file(DDC_MODULE_PATH, sub / "DDC11_B8_0501.dll");
        if (!codes_file.empty()) std::ofstream(sub / "DDC11_B8_0501.codes") << codes_file;
        auto host = ddc::runtime::ReferenceHost::load((sub / "DDC11_B8_0501.dll").string(), ddc::probe::probe_profile());
        host->init();
        auto report = reinterpret_cast<DdcSettingsProblemFn>(host->library()->symbol(kDdcSettingsProblemSymbol));
        EXPECT_NE(report, nullptr);
        // The buffer starts as "x" so that a report function that writes nothing does not look
        // like an empty report.
        char buffer[512] = "x";
        // -1 marks a module without the report symbol.
        const std::int32_t verdict = report ? report(buffer, sizeof buffer) : -1;
        problem = buffer;
        host->set_value("parCustodyMode", ddc::host::Variant::i2(0));
        host->set_value("parProtectCode", ddc::host::Variant::i4(862));
        // With custody mode off and 862 entered, writable is whether the recomputed
        // SelectAverageMethod has handling 0 set.
        const bool writable = host->recompute_variable("SelectAverageMethod")->GetHandling(0) != ddc::host::kFalse;
        return std::pair{verdict, writable};
    };
    std::string problem;
    // A complete file gives kOk, an empty report and write access.
    EXPECT_EQ(run("first_unlock=862\nsecond_unlock=958\nthird=827\n", problem), std::pair(ddc::host::kOk, true));
    EXPECT_EQ(problem, "");
    // Setting one code leaves no public default in force for the others: nothing opens.
    EXPECT_EQ(run("first_unlock=862\n", problem), std::pair(ddc::host::kFalse32, false));
    EXPECT_NE(problem.find("DDC11_B8_0501.codes:1: the file ends without setting second_unlock, third"), std::string::npos)
        << problem;
    EXPECT_EQ(run("first_unlock=862\nsecond_unlock=1958\n", problem), std::pair(ddc::host::kFalse32, false));
    EXPECT_NE(problem.find("DDC11_B8_0501.codes:2: second_unlock is not a code from 0 to 999"), std::string::npos)
        << problem;
}

}  // namespace
