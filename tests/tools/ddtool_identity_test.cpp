// scan, identify and the module's identity check against a device of another make, served over
// HART-IP by a tiny in-test server.
#include <gtest/gtest.h>

#include <filesystem>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/hartip_server.h"
#include "tools/run_tool.h"

namespace ddc::test {
namespace {

// Another maker's transmitter: manufacturer 0x26, device type 0x0A, revision 3, device id 0x123456,
// tag "OTHER1"; it answers commands 0 and 13 and refuses the rest (64: not implemented).
class ForeignDevice final : public hart::Slave {
public:
    // Short-frame requests are answered only when they carry this poll address.
    explicit ForeignDevice(uint8_t poll_address) : poll_address_(poll_address) {}
    // Any request that fails to decode or is meant for another device gets std::nullopt, so the
    // server stays silent. Otherwise the reply is built from the command number alone, with
    // response code 0 for the two known commands and 64 for the rest.
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        const hart::Decoded d = hart::decode(request);
        if (!d.ok()) return std::nullopt;
        const hart::Address& a = d.frame.address;
        // A long frame must carry all three of manufacturer, device type and device id, and a
        // short frame only the poll address. The manufacturer is masked to six bits because that
        // is all a long address holds of it; 0x26 & 0x3F stays 0x26.
        const bool ours = a.is_long ? (a.manufacturer_id == (0x26 & 0x3F) && a.device_type == 0x0A && a.device_id == 0x123456)
                                    : a.poll_address == poll_address_;
        if (!ours) return std::nullopt;
        std::vector<uint8_t> payload;
        uint8_t rc = 0;
        if (d.frame.command == 0) {
            // 254, maker, type, preambles 5, universal rev 5, device rev 3, software 1, hardware 8<<3, flags, id
            payload = {0xFE, 0x26, 0x0A, 0x05, 0x05, 0x03, 0x01, 0x40, 0x00, 0x12, 0x34, 0x56};
        } else if (d.frame.command == 13) {
            payload = hart::pack_ascii("OTHER1", 8);                         // tag, 6 bytes packed
            auto descriptor = hart::pack_ascii("FLOW", 16);                   // descriptor, 12 bytes packed
            payload.insert(payload.end(), descriptor.begin(), descriptor.end());
            payload.insert(payload.end(), {0x01, 0x02, 0x7C});                // 1 Feb 2024
        } else {
            // Command 1, which identify also asks for, ends up here and gets an empty payload, so
            // the tool must report it as not answered.
            rc = 64;
        }
        // The reply reuses the request's address and command number, so the tool can match it to
        // what it asked.
        return hart::encode(hart::make_reply(a, d.frame.command, rc, 0, payload));
    }

private:
    uint8_t poll_address_;
};

// The device is declared before the server, so it exists before the server is given a reference to
// it and outlives the server on destruction.
struct ForeignServer {
    ForeignDevice device;
    // Port 0 lets the system pick a free port; tcp_port() reports the one chosen once the server
    // has started.
    hart::HartIpServer server{device, hart::HartIpServerOptions{.port = 0}};
    explicit ForeignServer(uint8_t poll_address) : device(poll_address) { server.start(); }
    std::string url() const { return "hartip://127.0.0.1:" + std::to_string(server.tcp_port()); }
};

// Both module commands must stop at the identity check: exit 1, stderr naming the device's
// identity and the one the module describes, and nothing on stdout. The check on x.json below
// shows that upload wrote no file.
TEST(DdtoolIdentity, ModuleCommandsRefuseAnotherMakeNamingBothIdentities) {
    ForeignServer s(0);
    TempDir dir;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"read", "parTemperature3"}, std::vector<std::string>{"upload", "-o", dir.path() + "/x.json"}}) {
        SCOPED_TRACE(command.front());
        std::vector<std::string> args{"--device", s.url()};
        args.insert(args.end(), command.begin(), command.end());
        ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the device is manufacturer 0x26, device type 0x0A, device revision 3"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("DDC11_B8_0501 describes manufacturer 0x11, device type 0xB8, device revision 5"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x.json"));
}

// Poll address 2 means the scan over 0-3 must find the device past the first address rather than
// stopping at 0. The expected "0x260A" puts manufacturer and device type side by side.
TEST(DdtoolIdentity, ScanAndIdentifyDecodeAnyDevice) {
    ForeignServer s(2);
    ToolResult scan = run_tool({"--device", s.url(), "scan", "--addresses", "0-3"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("polling address 2: tag OTHER1"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("0x26"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("0x260A"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("0x123456"), std::string::npos) << scan.out;

    ToolResult id = run_tool({"--device", s.url(), "identify", "--address", "2"});
    ASSERT_EQ(id.status, 0) << id.err;
    EXPECT_NE(id.out.find("OTHER1"), std::string::npos) << id.out;
    EXPECT_NE(id.out.find("2024-02-01"), std::string::npos) << id.out;
    EXPECT_NE(id.out.find("command 1: not answered (response code 64)"), std::string::npos) << id.out;

    // A range whose start is above its end is a usage error, with exit status 2, not a link
    // failure.
    ToolResult bad = run_tool({"--device", s.url(), "scan", "--addresses", "9-2"});
    EXPECT_EQ(bad.status, 2);
}

// Without --device the tool talks to its default device, whose identify output must show
// manufacturer 0x11 and the TT640 name.
TEST(DdtoolIdentity, OurProbeIsIdentifiedToo) {
    ToolResult id = run_tool({"identify"});
    ASSERT_EQ(id.status, 0) << id.err;
    EXPECT_NE(id.out.find("manufacturer          0x11"), std::string::npos) << id.out;
    EXPECT_NE(id.out.find("TT640"), std::string::npos) << id.out;
}

}  // namespace
}  // namespace ddc::test
