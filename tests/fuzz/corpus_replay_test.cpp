// Every committed fuzz input (fuzz/corpus/<target>, fuzz/regressions/<target>) through its target's
// body, in the normal build: the properties the targets check (decode-then-encode, bounded reads,
// clean errors) then guard every build, not only the clang one that fuzzes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace ddc::fuzz {
// Test names and failures show the target by its name.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
}  // namespace ddc::fuzz

namespace {

namespace fs = std::filesystem;
using ddc::fuzz::kTargets;
using ddc::fuzz::Target;

const fs::path kFuzzDir = DDC_FUZZ_DIR;
constexpr const char* kInputFolders[] = {"corpus", "regressions"};

std::vector<uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The inputs of one target, in a fixed order.
std::vector<fs::path> inputs_of(std::string_view target) {
    std::vector<fs::path> files;
    for (const char* folder : kInputFolders) {
        const fs::path dir = kFuzzDir / folder / target;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusReplay : public testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryCommittedInputKeepsTheTargetsProperties) {
    const Target& t = GetParam();
    const auto files = inputs_of(t.name);
    ASSERT_FALSE(files.empty()) << "no committed input for " << t.name;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const auto bytes = read_bytes(file);
        ASSERT_FALSE(bytes.empty());
        try {
            EXPECT_EQ(t.body(bytes.data(), bytes.size()), 0);
        } catch (const ddc::fuzz::PropertyBroken& e) {
            ADD_FAILURE() << "property broken: " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped the target: " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

// A folder of inputs whose target is not in the table would never be replayed.
TEST(CorpusReplayFolders, EveryInputFolderBelongsToATarget) {
    std::set<std::string> known;
    for (const Target& t : kTargets) known.emplace(t.name);
    for (const char* folder : kInputFolders) {
        for (const auto& e : fs::directory_iterator(kFuzzDir / folder)) {
            if (!e.is_directory()) continue;
            SCOPED_TRACE(e.path().string());
            EXPECT_TRUE(known.contains(e.path().filename().string()));
        }
    }
    // ... and a target file that is not in the table would be neither fuzzed nor replayed.
    for (const auto& e : fs::directory_iterator(kFuzzDir)) {
        const std::string name = e.path().stem().string();
        if (e.path().extension() != ".cpp" || !name.ends_with("_fuzz")) continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(known.contains(name));
    }
}

}  // namespace
