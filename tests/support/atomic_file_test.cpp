#include "support/atomic_file.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using ddc::support::FileError;

namespace {

using ddc::test::TempDir;

using ddc::test::read_file;

}  // namespace

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir t;
    fs::path f = t.dir / "set.json";
    ddc::support::write_file_atomically(f, "old");
    ddc::support::write_file_atomically(f, "new contents");
    EXPECT_EQ(read_file(f), "new contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator{}), 1);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFile) {
    TempDir t;
    fs::path f = t.dir / "set.json";
    ddc::support::write_file_atomically(f, "old");
    // A folder in place of the target, and a missing folder: refused before anything is written.
    EXPECT_THROW(ddc::support::write_file_atomically(t.dir, "x"), FileError);
    EXPECT_THROW(ddc::support::write_file_atomically(t.dir / "no" / "f.json", "x"), FileError);
    if (::geteuid() != 0) {
        ::chmod(t.dir.c_str(), 0555);
        EXPECT_THROW(ddc::support::write_file_atomically(f, "new"), FileError);
        ::chmod(t.dir.c_str(), 0755);
    }
    EXPECT_EQ(read_file(f), "old");
}

TEST(AtomicFile, ReadRefusesWhatIsNotASaneRegularFile) {
    TempDir t;
    fs::path f = t.dir / "a.json";
    ddc::support::write_file_atomically(f, "12345");
    EXPECT_EQ(ddc::support::read_regular_file(f, 5), "12345");
    EXPECT_THROW(ddc::support::read_regular_file(f, 4), FileError);
    EXPECT_THROW(ddc::support::read_regular_file(t.dir, 100), FileError);
    EXPECT_THROW(ddc::support::read_regular_file("/dev/zero", 100), FileError);
    fs::path fifo = t.dir / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(ddc::support::read_regular_file(fifo, 100), FileError);  // refused, not waited on
    try {
        ddc::support::read_regular_file(t.dir / "missing.json", 100);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.json"), std::string::npos);
    }
}

TEST(AtomicFile, FilesGetTheModeAskedForWhateverTheUmask) {
    TempDir t;
    const mode_t old_umask = ::umask(0);  // a permissive umask must not widen a secret's file
    struct Case {
        const char* name;
        unsigned mode;
    };
    for (const Case c : {Case{"secret.json", 0600}, Case{"plain.json", 0644}}) {
        SCOPED_TRACE(c.name);
        const fs::path f = t.dir / c.name;
        ddc::support::write_file_atomically(f, "x", c.mode);
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        // Replacing a file that was readable by others gives the asked mode too.
        ::chmod(f.c_str(), 0666);
        ddc::support::write_file_atomically(f, "y", c.mode);
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    ::umask(old_umask);
}

// A killed writer leaves ".NAME.XXXXXX" behind: the next write there removes it once it is stale,
// and leaves alone what is fresh (a writer at work), another file's, not of that shape, or a link.
TEST(AtomicFile, StaleTemporariesOfTheSameFileAreRemovedByTheNextWrite) {
    TempDir t;
    const fs::path f = t.dir / "probe.json";
    const auto make = [&](const std::string& name, bool stale) {
        std::ofstream(t.dir / name) << "half";
        if (stale) {
            const auto old = fs::file_time_type::clock::now() - ddc::support::kStaleTemporary - std::chrono::seconds(5);
            fs::last_write_time(t.dir / name, old);
        }
    };
    make(".probe.json.a1B2c3", true);      // left by a killed run: removed
    make(".probe.json.Zz9Yy8", true);      // another one: removed
    make(".probe.json.q7W8e9", false);     // fresh: another writer may still rename it
    make(".other.json.a1B2c3", true);      // another file's
    make(".probe.json.a1B2c3.keep", true);  // not of the temporary's shape
    make("probe.json.a1B2c3", true);       // not hidden: not ours
    fs::create_symlink("/nonexistent", t.dir / ".probe.json.l1n2k3");
    ddc::support::write_file_atomically(f, "new");
    EXPECT_EQ(read_file(f), "new");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(t.dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"probe.json", ".probe.json.q7W8e9", ".other.json.a1B2c3",
                                           ".probe.json.a1B2c3.keep", "probe.json.a1B2c3", ".probe.json.l1n2k3"}));
}

TEST(AtomicFile, ExclusiveCreationNeverReplacesAFile) {
    TempDir t;
    const fs::path f = t.dir / "set.json";
    EXPECT_TRUE(ddc::support::create_file_exclusively(f, "first"));
    EXPECT_FALSE(ddc::support::create_file_exclusively(f, "second"));
    EXPECT_EQ(read_file(f), "first");
    // A dangling link holds the name as well: nothing is written through it.
    fs::create_symlink(t.dir / "elsewhere.json", t.dir / "link.json");
    EXPECT_FALSE(ddc::support::create_file_exclusively(t.dir / "link.json", "x"));
    EXPECT_FALSE(fs::exists(t.dir / "elsewhere.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator{}), 2);  // no temporary left
    EXPECT_THROW(ddc::support::create_file_exclusively(t.dir / "no" / "f.json", "x"), FileError);
}
