// The module cache only saves work: a session that takes routes, computations and plans from it
// sends exactly what a session computing them sends, and a cache file that is damaged, cut short or
// made for something else is ignored, never trusted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hart/transport.h"
#include "probe/probe_profile.h"
#include "runtime/device_session.h"
#include "runtime/hart_sender.h"
#include "runtime/module_cache.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "runtime/transfer_planner.h"
#include "simulator/probe_simulator.h"
#include "support/temp_dir.h"

namespace ddc::test {
namespace {

namespace fs = std::filesystem;

// The probe, with every request it was sent.
class Recorder final : public hart::Slave {
public:
    std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> request) override {
        requests.emplace_back(request.begin(), request.end());
        return probe.handle(request);
    }
    sim::ProbeSimulator probe;
    std::vector<std::vector<std::uint8_t>> requests;
};

// What a session did: the requests it sent and what its upload and reads reported.
struct SessionRun {
    std::vector<std::vector<std::uint8_t>> requests;
    std::string outcome;
    bool cached = false;
    std::size_t computations = 0;  // of commands by the module
};

std::string plan_estimate(const runtime::TransferPlan& p) {
    return std::to_string(p.estimate.transactions) + " " + std::to_string(p.estimate.request_bytes) + " " +
           std::to_string(p.estimate.reply_bytes) + " " + std::to_string(p.groups.size());
}

// A fresh host of the module at `module`, a session on a fresh probe: an upload, a few reads and a
// write, as a person's first commands do them; the cache written afterwards when `save_to` is given.
SessionRun run_session(const std::string& module, const std::string& save_to = {},
        runtime::DeviceProfile profile = probe::probe_profile()) {
    auto host = runtime::ReferenceHost::load(module, std::move(profile));
    host->init();
    Recorder device;
    runtime::DeviceSession session(*host, std::make_unique<hart::InMemoryLink>(device));
    SessionRun r;
    r.cached = session.module_cache() != nullptr;
    session.connect();
    std::ostringstream os;
    const runtime::UploadReport up = session.upload();
    os << "upload " << up.transactions << " read " << up.read.size() << " local " << up.local.size() << " failed "
       << up.failed.size() << '\n';
    os << "plan " << plan_estimate(*session.upload_plan()) << " fresh "
       << plan_estimate(runtime::UploadPlanner(session).plan(nullptr)) << '\n';
    for (const char* name : {"parTemperature3", "parElementType", "parZeroAdjust", "parElementNumber", "parTemperature12"})
        os << name << ' ' << session.read(name).as_double() << '\n';
    session.write("parProtectCode", host::Variant::i4(958));  // unlocks the device
    session.write("parHystereseWidth", host::Variant::r8(1.25));
    os << "written " << session.read("parHystereseWidth").as_double() << '\n';
    r.outcome = os.str();
    r.requests = std::move(device.requests);
    r.computations = session.sender().computations();
    if (!save_to.empty()) session.save_module_cache(save_to);
    return r;
}

class ModuleCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = (dir.dir / fs::path(DDC_MODULE_PATH).filename()).string();
        fs::copy_file(DDC_MODULE_PATH, module);
        cache = runtime::ModuleCache::path_for(module);
        uncached = run_session(module, cache);
        ASSERT_FALSE(uncached.cached);
        ASSERT_TRUE(fs::exists(cache));
    }
    TempDir dir;
    std::string module, cache;
    SessionRun uncached;
};

TEST_F(ModuleCacheTest, ASessionTakingFromTheCacheSendsWhatAComputingOneSends) {
    const SessionRun cached = run_session(module);
    ASSERT_TRUE(cached.cached);
    EXPECT_EQ(cached.outcome, uncached.outcome);
    EXPECT_EQ(cached.requests, uncached.requests);
    // Taken from the cache, not computed again: the upload's index probing alone computes the
    // indexed read command about once an index.
    EXPECT_LT(cached.computations * 10, uncached.computations) << cached.computations << " of " << uncached.computations;
    // The kept plan is the one a planning now gives.
    EXPECT_NE(cached.outcome.find("upload 192 "), std::string::npos) << cached.outcome;
    const std::string plan_line = cached.outcome.substr(cached.outcome.find("plan "));
    const auto fresh = plan_line.find(" fresh ");
    EXPECT_EQ(plan_line.substr(5, fresh - 5), plan_line.substr(fresh + 7, plan_line.find('\n') - fresh - 7));
}

TEST_F(ModuleCacheTest, AFileMadeForAnotherProfileOrFormatIsIgnored) {
    runtime::DeviceProfile other = probe::probe_profile();
    other.secrets.push_back("parTemperature3");
    auto host = runtime::ReferenceHost::load(module, other);
    host->init();
    std::string why;
    EXPECT_EQ(runtime::ModuleCache::open(*host, &why), nullptr);
    EXPECT_NE(why.find("another module build, profile or format"), std::string::npos) << why;

    setenv("DDC_MODULE_CACHE", "off", 1);
    const SessionRun off = run_session(module);
    unsetenv("DDC_MODULE_CACHE");
    EXPECT_FALSE(off.cached);
    EXPECT_EQ(off.requests, uncached.requests);
}

TEST_F(ModuleCacheTest, ADamagedFileIsIgnoredAndTheSessionComputesAsWithout) {
    std::string bytes;
    {
        std::ifstream in(cache, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 1000u);
    auto put = [&](const std::string& content) {
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << content;
    };
    struct Case {
        std::string what;
        std::string content;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"not a cache", "hello\n"},
        {"cut in the header", bytes.substr(0, 40)},
        {"cut in the section table", bytes.substr(0, 400)},
        {"cut in the sections", bytes.substr(0, bytes.size() / 2)},
    };
    for (std::size_t at : {std::size_t{30}, std::size_t{300}, bytes.size() / 3, bytes.size() - 5}) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
        cases.push_back({"a byte changed at " + std::to_string(at), flipped});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.content);
        const SessionRun r = run_session(module);
        EXPECT_EQ(r.outcome, uncached.outcome);
        EXPECT_EQ(r.requests, uncached.requests);
    }
    fs::remove(cache);
    fs::create_directory(cache);
    EXPECT_EQ(run_session(module).requests, uncached.requests);
}

TEST_F(ModuleCacheTest, SectionsThatPassTheirChecksumButDoNotParseAreNotTrusted) {
    // Whole sections of noise, each with a checksum that holds: every reader refuses them.
    auto host = runtime::ReferenceHost::load(module, probe::probe_profile());
    host->init();
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> sections;
    for (const char* name : {"routes", "command numbers", "upload plans", "command read_member_of_array"}) {
        for (std::size_t size : {std::size_t{3}, std::size_t{64}, std::size_t{5000}}) {
            std::string noise(size, '\0');
            for (char& c : noise) c = static_cast<char>(random());
            sections.emplace_back(name, noise);
        }
    }
    for (const auto& section : sections) {
        SCOPED_TRACE(section.first + " of " + std::to_string(section.second.size()) + " bytes");
        runtime::ModuleCache::write(*host, cache, {section});
        const SessionRun r = run_session(module);
        EXPECT_TRUE(r.cached);
        EXPECT_EQ(r.outcome, uncached.outcome);
        EXPECT_EQ(r.requests, uncached.requests);
    }
}

}  // namespace
}  // namespace ddc::test
