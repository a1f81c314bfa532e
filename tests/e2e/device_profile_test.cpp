// Device profiles belong to hosts, not to the process: two hosts of one module, one with the
// probe's profile and one with the empty profile, each keep their own rules side by side.
#include <gtest/gtest.h>

#include <algorithm>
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
    for (const runtime::AssignedValue& v : probe.session->methods().assigned_values())
        if (v.name == "parProtectCode_DEVICE") EXPECT_TRUE(v.masked);
    for (const runtime::AssignedValue& v : bare.session->methods().assigned_values())
        if (v.name == "parProtectCode_DEVICE") EXPECT_FALSE(v.masked);

    // A snapshot carries its host's secrets, so the written file leaves out only those.
    runtime::DataSet kept = probe.session->snapshot(), open = bare.session->snapshot();
    EXPECT_EQ(kept.secrets, probe.host->profile().secrets);
    EXPECT_TRUE(open.secrets.empty());
    kept.values.emplace_back("parProtectCode_DEVICE", host::Variant::i4(862));
    open.values.emplace_back("parProtectCode_DEVICE", host::Variant::i4(862));
    const runtime::DataSetWriteOptions whole{.allow_incomplete = true};
    EXPECT_EQ(runtime::format_data_set(kept, whole).find("parProtectCode_DEVICE"), std::string::npos);
    EXPECT_NE(runtime::format_data_set(open, whole).find("parProtectCode_DEVICE"), std::string::npos);
}

}  // namespace
}  // namespace ddc::test
