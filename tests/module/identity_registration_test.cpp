/*
 * Checks the module's self-registration: registering writes one key=value file per class into a
 * given folder, creating the folder if needed, and unregistering removes only those files. The
 * entry points are called both through the loaded module file and as symbols linked into the test.
 * Every written key is compared, then reruns, unrelated files and failure statuses are checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/module_api.h"
#include "runtime/module_library.h"
#include "support/temp_dir.h"

extern "C" std::int32_t DllRegisterServer(const char*);
extern "C" std::int32_t DllUnregisterServer(const char*);

namespace ddc::test {
namespace {

using namespace ddc::host;
namespace fs = std::filesystem;

class Registration : public ::testing::Test {
protected:
    // Reads key=value lines into a map, skipping empty lines and lines starting with '#'; a line
    // with no '=' yields the whole line as both key and value, since npos + 1 wraps to 0.
    static std::map<std::string, std::string> read(const fs::path& file) {
        std::ifstream in(file);
        std::map<std::string, std::string> out;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') out[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        return out;
    }

    ddc::test::TempDir tmp_;
    const fs::path dir_ = tmp_.dir / "registry";  // not there yet: registering creates it
};

// Each class file is named after its class id, the same GUID that appears in braces as that file's
// CLSID value.
const char* const kDataModelFile = "F213D44F-DF71-44FB-84B1-7AD3EE76BF95.ini";
const char* const kKernelInfoFile = "4F761781-1F81-4C72-B5D5-7021967E3E89.ini";

TEST_F(Registration, RecordsBothClassesThroughTheModuleFile) {
    runtime::ModuleLibrary lib(DDC_MODULE_PATH);
    ASSERT_TRUE(lib.register_server() && lib.unregister_server());
    ASSERT_EQ(lib.register_server()(dir_.c_str()), kOk);  // creates the folder

    struct Case {
        const char* file;
        const char* clsid;
        const char* prog_id;
    };
    const Case cases[] = {
        {kDataModelFile, "{F213D44F-DF71-44FB-84B1-7AD3EE76BF95}", "DDC11_B8_0501.DDDataModel"},
        {kKernelInfoFile, "{4F761781-1F81-4C72-B5D5-7021967E3E89}", "DDC11_B8_0501.KernelInformation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::map<std::string, std::string> want = {
            {"CLSID", c.clsid},
            {"ProgID", c.prog_id},
            {"TypeLib", "{1CAC28BE-9CC1-4EB3-B7F1-BB23A4003507}"},
            {"TypeLibVersion", "1.0"},
            {"ThreadingModel", "Apartment"},
            {"Module", fs::absolute(DDC_MODULE_PATH).lexically_normal().string()},
            {"Manufacturer", "Tarvex"},
            {"Device", "Quorvane / RKD640(2) / HART / FW 1.5z / Dev.Rev. 5"},
            {"Version", "1.4.188.39"},
        };
        // Comparing whole maps fails on extra keys too, so each file must hold exactly these nine;
        // Module is the absolute, normalised module path.
        EXPECT_EQ(read(dir_ / c.file), want);
    }
    // Only the two class files are written to the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    ASSERT_EQ(lib.unregister_server()(dir_.c_str()), kOk);
    EXPECT_TRUE(fs::is_empty(dir_));
    // Unregistering an already emptied folder still reports kOk.
    EXPECT_EQ(lib.unregister_server()(dir_.c_str()), kOk);  // nothing left to remove
}

TEST_F(Registration, RegisteringAgainRewritesAndLeavesOtherFilesAlone) {
    fs::create_directories(dir_);
    // An unrelated .ini file with its own CLSID shows that unregistering deletes only the module's
    // class files.
    std::ofstream(dir_ / "other.ini") << "CLSID={00000000-0000-0000-0000-000000000000}\n";
    ASSERT_EQ(DllRegisterServer(dir_.c_str()), kOk);
    ASSERT_EQ(DllRegisterServer(dir_.c_str()), kOk);
    // The second register rewrites the two class files in place: three entries, not five.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
    ASSERT_EQ(DllUnregisterServer(dir_.c_str()), kOk);
    EXPECT_TRUE(fs::exists(dir_ / "other.ini"));
    EXPECT_FALSE(fs::exists(dir_ / kDataModelFile));
}

// Failures come back as a status, never as a crash or an exception.
TEST_F(Registration, ErrorsAreStatuses) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    const fs::path under_file = dir_ / "file" / "registry";
    // A path under a regular file cannot be created, and a regular file cannot serve as the
    // folder, so both give kErrFail.
    EXPECT_EQ(DllRegisterServer(under_file.c_str()), kErrFail);
    EXPECT_EQ(DllRegisterServer((dir_ / "file").c_str()), kErrFail);
    EXPECT_EQ(DllRegisterServer(nullptr), kErrPointer);
    EXPECT_EQ(DllUnregisterServer(nullptr), kErrPointer);
    // A class file that cannot be removed (here: a non-empty folder in its place).
    fs::create_directories(dir_ / kDataModelFile / "blocker");
    // A non-empty folder sits where the data-model file belongs; it can be neither replaced nor
    // removed, so both register and unregister fail.
    EXPECT_EQ(DllRegisterServer(dir_.c_str()), kErrFail);
    EXPECT_FALSE(fs::exists(dir_ / (std::string(kDataModelFile) + ".tmp")));  // no half-written leftovers
    EXPECT_EQ(DllUnregisterServer(dir_.c_str()), kErrFail);
}

}  // namespace
}  // namespace ddc::test
