// The host runs a module it knows nothing about: the tiny level-switch module of tests/testmodule,
// loaded from its own file, uploads from an in-test slave with no device profile installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "hart/frame.h"
#include "hart/transport.h"
#include "runtime/device_profile.h"
#include "runtime/device_session.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"

namespace ddc::runtime {
namespace {

// Answers command 0 at polling address 0 and at its unique address; silent otherwise.
class LevelSwitch final : public hart::Slave {
public:
    std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> request) override {
        const hart::Decoded d = hart::decode(request);
        if (!d.ok() || d.frame.command != 0) return std::nullopt;
        if (!(d.frame.address == hart::Address::short_form(0) || d.frame.address == kUnique)) return std::nullopt;
        ++commands;
        const std::uint8_t payload[] = {
            0xFE,                    // fixed first byte
            0x3E,                    // manufacturer_id 62
            0x11,                    // device_type 17
            0x05,                    // request_preambles 5
            0x02,                    // transmitter_revision 2
            0x00, 0x12, 0x34,        // device_id 0x001234
            0x41, 0x48, 0x00, 0x00,  // switch_level 12.5
        };
        return hart::encode(hart::make_reply(d.frame.address, 0, 0, 0, payload));
    }
    int commands = 0;
    inline static const hart::Address kUnique = hart::Address::long_form(0x3E, 0x11, 0x001234);
};

TEST(GenericHost, AnotherModuleUploadsThroughTheSameHost) {
    auto host = ReferenceHost::load(DDC_TEST_MODULE_PATH, DeviceProfile{});
    host->init();
    LevelSwitch device;
    DeviceSession session(*host, std::make_unique<hart::InMemoryLink>(device));
    std::vector<std::string> trace;
    session.set_trace([&](std::string_view line) { trace.emplace_back(line); });
    session.connect();
    EXPECT_EQ(device.commands, 1);

    const UploadReport report = session.upload();
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.read, (std::vector<std::string>{"switch_level", "transmitter_revision"}));
    EXPECT_EQ(report.local, (std::vector<std::string>{"uploads_seen"}));
    // The identity read at connect brought both values: the upload sends nothing.
    EXPECT_EQ(report.transactions, 0u);
    EXPECT_EQ(device.commands, 1);
    EXPECT_EQ(host->value("switch_level").as_double(), 12.5);
    EXPECT_EQ(host->value("transmitter_revision").as_double(), 2);
    EXPECT_EQ(host->value("uploads_seen").as_double(), 1);  // the module's post-upload hook ran
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(),
              "0/0 > < response_code=0 device_status=0 254 manufacturer_id=62 device_type=17 request_preambles=5 "
              "transmitter_revision=2 device_id=4660 switch_level=12.5");
}

}  // namespace
}  // namespace ddc::runtime
