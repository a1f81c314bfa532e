// Device profiles belong to hosts, not to the process: two hosts of one module, one with the
// probe's profile and one with the empty profile, each keep their own rules side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/probe_session.h"
#include "runtime/data_set.h"

namespace ddc::test {
namespace {

// The trace lines that carry `name` with a value.
std::vector<std::string> lines_with(const std::vector<std::string>& trace, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line : trace)
        if (line.find(name + '=') != std::string::npos) out.push_back(line);
    return out;
}

TEST(DeviceProfiles, TwoHostsWithDifferentProfilesLiveInOneProcess) {
    ProbeSession probe;                                      // the probe's profile
    ProbeSession bare(sim::ProbeSettings{}, runtime::DeviceProfile{});  // another module's view: no secrets
    EXPECT_EQ(&probe.session->profile(), &probe.host->profile());
    EXPECT_TRUE(probe.host->is_secret("parProtectCode_DEVICE"));
    EXPECT_FALSE(bare.host->is_secret("parProtectCode_DEVICE"));

    // Interleaved: each session judges by its own host's profile whatever ran last.
    probe.session->run_hook("__DDC__init_download");
    bare.session->run_hook("__DDC__init_download");
    const std::vector<std::string> masked = lines_with(probe.trace, "parProtectCode_DEVICE");
    const std::vector<std::string> shown = lines_with(bare.trace, "parProtectCode_DEVICE");
    ASSERT_FALSE(masked.empty());
    ASSERT_EQ(masked.size(), shown.size());
    for (std::size_t i = 0; i < masked.size(); ++i) {
        SCOPED_TRACE(masked[i] + " | " + shown[i]);
        EXPECT_NE(masked[i].find("parProtectCode_DEVICE=***"), std::string::npos);
        EXPECT_EQ(shown[i].find("***"), std::string::npos);
    }
    // What the hook left in the device's code: withheld by the probe's host only.
    auto assigned_code = [](ProbeSession& p) {
        const std::vector<runtime::AssignedValue> all = p.session->methods().assigned_values();
        auto it = std::find_if(all.begin(), all.end(), [](const auto& v) { return v.name == "parProtectCode_DEVICE"; });
        return it == all.end() ? std::optional<runtime::AssignedValue>() : std::optional(*it);
    };
    const auto withheld = assigned_code(probe), given = assigned_code(bare);
    ASSERT_TRUE(withheld && given);
    EXPECT_TRUE(withheld->masked);
    EXPECT_TRUE(withheld->value.empty());
    EXPECT_FALSE(given->masked);
    EXPECT_FALSE(given->value.empty());

    // A snapshot carries its host's secrets, so the written file leaves out only those.
    runtime::DataSet kept = probe.session->snapshot(), open = bare.session->snapshot();
    EXPECT_EQ(kept.secrets, probe.host->profile().secrets);
    EXPECT_TRUE(open.secrets.empty());
    ASSERT_NE(kept.find("parProtectCode_DEVICE"), nullptr);  // the code is on the device's list
    kept.set("parProtectCode_DEVICE", host::Variant::i4(862));
    open.set("parProtectCode_DEVICE", host::Variant::i4(862));
    const runtime::DataSetWriteOptions whole{.allow_incomplete = true};
    EXPECT_EQ(runtime::format_data_set(kept, whole).find("parProtectCode_DEVICE"), std::string::npos);
    EXPECT_NE(runtime::format_data_set(open, whole).find("parProtectCode_DEVICE"), std::string::npos);
}

}  // namespace
}  // namespace ddc::test
