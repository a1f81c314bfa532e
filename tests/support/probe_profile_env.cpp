// Every test runs the probe's module with the probe's profile installed, as ddtool does; a test of
// another module installs its own for its scope.
#include <gtest/gtest.h>

#include "probe/probe_profile.h"

namespace {

class ProbeProfile final : public ::testing::Environment {
public:
    void SetUp() override { ddc::runtime::install_device_profile(ddc::probe::probe_profile()); }
};

const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new ProbeProfile);

}  // namespace
