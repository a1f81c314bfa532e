#include "support/atomic_file.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using ddc::support::FileError;

namespace {

using ddc::test::TempDir;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir t;
    fs::path f = t.dir / "set.json";
    ddc::support::write_file_atomically(f, "old");
    ddc::support::write_file_atomically(f, "new contents");
    EXPECT_EQ(slurp(f), "new contents");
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
    EXPECT_EQ(slurp(f), "old");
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
