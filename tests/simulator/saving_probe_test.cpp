// The probe served from its state file: a change is on disk before its reply leaves, a read writes
// nothing, and a change that cannot be saved is undone and left unanswered.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "probe_fixture.h"
#include "simulator/probe_state_file.h"
#include "tests/support/temp_dir.h"
#include "support/read_file.h"

namespace ddc::sim::test {
namespace {

namespace fs = std::filesystem;

using ddc::test::TempDir;

using ddc::test::read_file;

// Which file is in place: every save renames a new one over it.
ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The file's probe served through a SavingProbe on an in-memory link.
struct Served {
    explicit Served(const fs::path& path) : file(path), saving(file), link(saving) {}
    std::optional<hart::Frame> send(uint8_t command, Bytes data = {}) {
        const auto r = link.exchange(hart::encode(hart::make_request(file.probe().address(), command, std::move(data))));
        if (!r.ok()) return std::nullopt;
        return hart::decode(r.reply).frame;
    }
    std::optional<uint8_t> write(uint8_t code, Bytes value) {
        Bytes data{bcd_index(code), kWriteMarker};
        data.insert(data.end(), value.begin(), value.end());
        const auto reply = send(145, data);
        return reply ? std::optional(reply->response_code()) : std::nullopt;
    }
    ProbeStateFile file;
    SavingProbe saving;
    hart::InMemoryLink link;
};

TEST(SavingProbe, ReadsWriteNothingNotEvenTheLockFile) {
    TempDir t;
    const fs::path path = t.dir / "probe.json";
    {
        Served s(path);
        ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x5E}), rc::kSuccess);  // a state on disk to start from
    }
    const ino_t before = inode(path);
    const std::string text = read_file(path);
    Served s(path);
    // Identity, dynamic variables, a parameter, the tag: what an upload asks, many times over.
    const std::vector<std::pair<uint8_t, Bytes>> reads = {{0, {}},      {1, {}},      {3, {}},     {13, {}},
                                                          {144, {0x70}}, {144, {0x71}}, {144, {0x26}}};
    for (int round = 0; round < 20; ++round)
        for (const auto& [command, data] : reads) {
            SCOPED_TRACE(static_cast<int>(command));
            ASSERT_TRUE(s.send(command, data).has_value());
        }
    EXPECT_EQ(s.file.saves(), 0u);
    EXPECT_FALSE(s.file.changed());
    EXPECT_EQ(inode(path), before);
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(fs::file_size(path.string() + ".lock"), 0u);  // the holder is found without writing it
}

TEST(SavingProbe, EachChangeIsOnDiskOnceBeforeItsReply) {
    TempDir t;
    const fs::path path = t.dir / "probe.json";
    Served s(path);
    struct Step {
        const char* what;
        uint8_t code;
        Bytes value;
        std::size_t saves_after;
    };
    const Step steps[] = {
        {"unlock", code::kProtectCode, {0x03, 0x5E}, 1},
        {"temperature unit", code::kTemperatureUnit, {33}, 2},
        {"the same unit again: no change", code::kTemperatureUnit, {33}, 2},
        {"a refused value: no change", code::kElementCount, {99}, 2},
        {"element count", code::kElementCount, {12}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(s.write(step.code, step.value).has_value());
        EXPECT_EQ(s.file.saves(), step.saves_after);
        EXPECT_FALSE(s.file.changed());  // what was answered is what the file holds
    }
    const auto doc = nlohmann::json::parse(read_file(path));
    EXPECT_EQ(doc["access"], "unlocked");
    EXPECT_EQ(doc["parameters"][std::to_string(code::kElementCount)], 12);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it can hold the device's locking code
}

TEST(SavingProbe, AChangeThatCannotBeSavedIsUndoneAndNotAnswered) {
    TempDir t;
    const fs::path path = t.dir / "probe.json";
    Served s(path);
    ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x5E}), rc::kSuccess);
    const auto count_before = s.file.probe().parameter(code::kElementCount);
    // The state file's place is taken by a folder: no save can succeed.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(s.write(code::kElementCount, {12}), std::nullopt);
    ASSERT_TRUE(s.saving.save_failure().has_value());
    EXPECT_NE(s.saving.save_failure()->find(path.string()), std::string::npos) << *s.saving.save_failure();
    EXPECT_EQ(s.file.probe().parameter(code::kElementCount), count_before);
    // A read after it is answered, and clears the report.
    EXPECT_TRUE(s.send(0).has_value());
    EXPECT_FALSE(s.saving.save_failure().has_value());
}

TEST(SavingProbe, ADamagedFileIsToldApartAndCanBeStartedAfreshUnread) {
    TempDir t;
    const fs::path path = t.dir / "probe.json";
    std::ofstream(path) << "{ not json";
    EXPECT_THROW(ProbeStateFile f(path), DamagedStateError);
    StateFileOptions fresh;
    fresh.ignore_saved = true;
    ProbeStateFile f(path, fresh);
    EXPECT_FALSE(f.loaded());
    EXPECT_EQ(f.probe().snapshot(), ProbeSimulator().snapshot());
    EXPECT_EQ(read_file(path), "{ not json");  // untouched until saved
    f.save();
    EXPECT_TRUE(nlohmann::json::accept(read_file(path)));
}

}  // namespace
}  // namespace ddc::sim::test
