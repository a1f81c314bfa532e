// The simulated site: gateways found and walked the way a master does (commands 74 and 84 over
// HART-IP), their probes reached by unique address, kept in their state folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>

#include "hart/codec.h"
#include "hart/hartip_client.h"
#include "hart/hartip_server.h"
#include "hart/io_system.h"
#include "simulator/site.h"
#include "support/temp_dir.h"

namespace ddc::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Manufacturer ID in the high byte and device type in the low byte: the expanded device type that
// probes report in their summaries and that their unique addresses are built from.
constexpr uint16_t kProbeType = kManufacturerId << 8 | kDeviceType;

// One gateway of the site served on a free loopback port.
struct ServedGateway {
    // host is declared before server and so is built first, because the server serves
    // host.gateway(); starting in the constructor means a test can connect as soon as it has the
    // object.
    ServedGateway(const SiteGateway& description, const std::filesystem::path& dir, bool wire_model = false)
        : host(description, dir, wire_model), server(host.gateway(), options()) {
        server.start();
    }
    static hart::HartIpServerOptions options() {
        hart::HartIpServerOptions o;
        // Port 0 lets the system pick free ports; client() reads the real ones back from the
        // server.
        o.port = 0;
        // UDP is served as well, for the UDP check at the end of the wire-model test.
        o.udp = true;
        // Room for the five sessions the wire-model test holds at once.
        o.max_sessions = 8;
        return o;
    }
    hart::HartIpClientOptions client(bool udp = false) const {
        hart::HartIpClientOptions o;
        o.port = udp ? server.udp_port() : server.tcp_port();
        o.mode = udp ? hart::HipMode::Udp : hart::HipMode::Tcp;
        // Long enough for the slower wire-model replies.
        o.reply_timeout = 5s;
        return o;
    }
    SiteGatewayHost host;
    hart::HartIpServer server;
};

// A request's decoded reply, or a failure naming why there was none.
hart::Frame ask(hart::Transport& link, const hart::Address& to, uint8_t command, Bytes data = {}) {
    // Throws instead of asserting: gtest's ASSERT macros can only be used in functions returning
    // void, and this one also runs inside client threads that catch the exception.
    const auto r = link.exchange(hart::encode(hart::make_request(to, command, std::move(data))));
    if (!r.ok()) throw std::runtime_error("command " + std::to_string(command) + ": " + r.error);
    const auto d = hart::decode(r.reply);
    if (!d.ok()) throw std::runtime_error("command " + std::to_string(command) + ": " + d.error);
    return d.frame;
}

Bytes payload(const hart::Frame& f) { return {f.payload().begin(), f.payload().end()}; }

std::string tag_of(hart::Transport& link, const hart::Address& to) {
    const auto f = ask(link, to, 13);
    // Command 13 starts with the tag as 6 bytes of HART packed ASCII, 8 characters at 6 bits each;
    // the padding spaces are trimmed, so "TANK 7" compares without them.
    return hart::trim_right(hart::unpack_ascii(f.payload().first(6)));
}

// A single-gateway site with that many probes followed by that many devices of another make.
SiteGateway one_gateway(std::size_t probes, std::size_t others) { return generate_site(1, probes, others).gateways[0]; }

TEST(SimSite, DiscoveryFindsEverySubDevice) {
    test::TempDir dir;
    ServedGateway gw(one_gateway(6, 2), dir.dir);
    hart::HartIpTransport link(gw.client());

    // The gateway answers command 0 at polling address 0 as an I/O system.
    const auto id = ask(link, hart::Address::short_form(0), 0);
    ASSERT_EQ(id.response_code(), 0);
    const Bytes zero = payload(id);
    ASSERT_EQ(zero.size(), 22u);
    EXPECT_EQ(zero[0], 254);
    EXPECT_EQ(hart::decode_uint(std::span(zero).subspan(1, 2)), kGatewayDeviceType);
    EXPECT_EQ(zero[4], 7);  // universal revision
    EXPECT_EQ(zero[8] & hart::kFlagProtocolBridge, hart::kFlagProtocolBridge);
    EXPECT_EQ(zero[21], hart::kProfileIoSystem);
    // The gateway's unique address is built from its device type and the 3-byte device ID at
    // offsets 9 to 11 of its command 0 reply.
    const hart::Address gateway = hart::unique_address(kGatewayDeviceType, hart::decode_uint(std::span(zero).subspan(9, 3)));

    const auto caps = hart::decode_io_capabilities(ask(link, gateway, hart::kCmdReadIoCapabilities).payload());
    ASSERT_TRUE(caps.ok()) << caps.error;
    EXPECT_EQ(caps.value.sub_devices(), 8);
    EXPECT_EQ(caps.value.max_sub_devices_per_channel, 4);

    std::vector<hart::SubDeviceSummary> found;
    // Index 0 is the gateway itself, so the loop runs to sub_devices() inclusive: 9 requests for 8
    // sub-devices.
    for (uint16_t i = 0; i <= caps.value.sub_devices(); ++i) {
        const auto f = ask(link, gateway, hart::kCmdReadSubDeviceSummary, hart::encode_sub_device_request(i));
        ASSERT_EQ(f.response_code(), 0) << i;
        const auto s = hart::decode_sub_device_summary(f.payload(), i);
        ASSERT_TRUE(s.ok()) << s.error;
        found.push_back(s.value);
    }
    EXPECT_EQ(found[0].expanded_device_type, kGatewayDeviceType);
    EXPECT_EQ(found[0].device_profile, hart::kProfileIoSystem);
    EXPECT_EQ(found[0].long_tag, "GW1");
    struct Expected {
        const char* tag;
        uint16_t type;
        uint8_t channel;
    };
    // With at most 4 devices per channel, the 6 probes fill channel 0 and then channel 1, and the
    // other makes start on channel 2.
    const Expected expected[] = {{"TT1-001", kProbeType, 0}, {"TT1-002", kProbeType, 0}, {"TT1-003", kProbeType, 0},
                                 {"TT1-004", kProbeType, 0}, {"TT1-005", kProbeType, 1}, {"TT1-006", kProbeType, 1},
                                 {"OM1-01", kOtherDeviceType, 2}, {"OM1-02", kOtherDeviceType, 2}};
    std::set<uint32_t> ids;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& s = found[i + 1];
        EXPECT_EQ(s.long_tag, expected[i].tag) << i;
        EXPECT_EQ(s.expanded_device_type, expected[i].type) << i;
        EXPECT_EQ(s.channel, expected[i].channel) << i;
        ids.insert(s.device_id);
        // Each one answers command 0 at the address its summary gives.
        const auto zero_i = payload(ask(link, s.address(), 0));
        EXPECT_EQ(hart::decode_uint(std::span(zero_i).subspan(9, 3)), s.device_id) << i;
    }
    // Eight distinct IDs show that no two sub-devices share one.
    EXPECT_EQ(ids.size(), std::size(expected));
}

TEST(SimSite, MalformedOrOutOfRangeRequestsGetTheirResponseCodes) {
    test::TempDir dir;
    // No server here: the InMemoryLink talks to the gateway directly.
    SiteGatewayHost host(one_gateway(3, 0), dir.dir, false);
    hart::InMemoryLink link(host.gateway());
    const auto gw = host.gateway().address();
    struct Case {
        const char* name;
        uint8_t command;
        Bytes data;
        uint8_t code;
    };
    // Command 84 needs a two-byte index, so less data gives code 5. With 3 sub-devices, index 3 is
    // the last and index 4 is past it, giving 2. Command 74 ignores extra data, and a command the
    // gateway lacks gives 64.
    const Case cases[] = {
        {"84 without index", hart::kCmdReadSubDeviceSummary, {}, 5},
        {"84 with one byte", hart::kCmdReadSubDeviceSummary, {0}, 5},
        {"84 past the last", hart::kCmdReadSubDeviceSummary, {0, 4}, 2},
        {"84 far past", hart::kCmdReadSubDeviceSummary, {0xFF, 0xFF}, 2},
        {"84 the last", hart::kCmdReadSubDeviceSummary, {0, 3}, 0},
        {"74 with data", hart::kCmdReadIoCapabilities, {1, 2, 3}, 0},
        {"a command it lacks", 1, {}, 64},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(link, gw, c.command, c.data).response_code(), c.code) << c.name;
    // Garbage and frames for nobody are not answered, and the gateway still is.
    const Bytes garbage{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0x11};
    EXPECT_FALSE(link.exchange(garbage).ok());
    // A unique address that belongs to no device of this site.
    EXPECT_FALSE(link.exchange(hart::encode(hart::make_request(hart::unique_address(kProbeType, 0x00F0F0), 0))).ok());
    EXPECT_FALSE(link.exchange(hart::encode(hart::make_request(hart::Address::short_form(1), 0))).ok());
    // After the unanswered frames the gateway still answers normally.
    EXPECT_EQ(ask(link, hart::Address::short_form(0), 0).response_code(), 0);
}

TEST(SimSite, ProbesKeepTheirOwnStateAcrossARestart) {
    test::TempDir dir;
    const SiteGateway site = one_gateway(3, 0);
    const auto first = hart::unique_address(kProbeType, site.devices[0].device_id);
    const auto second = hart::unique_address(kProbeType, site.devices[1].device_id);
    {
        ServedGateway gw(site, dir.dir);
        hart::HartIpTransport link(gw.client());
        EXPECT_EQ(tag_of(link, first), "TT1-001");
        EXPECT_EQ(tag_of(link, second), "TT1-002");
        // The second probe is unlocked and given a new tag; the first is left alone.
        gw.host.probe(1)->set_parameter(79, 862);
        const Bytes tag18 = hart::Writer().packed("TANK 7", 8).packed("RENAMED", 16).date({2, 3, 2025}).take();
        EXPECT_EQ(ask(link, second, 18, tag18).response_code(), 0);
        EXPECT_EQ(tag_of(link, second), "TANK 7");
        EXPECT_EQ(tag_of(link, first), "TT1-001");
        // The first probe still refuses the tag write with 7, so the unlock touched only the
        // second probe's state.
        EXPECT_EQ(ask(link, first, 18, tag18).response_code(), 7);  // still locked
    }
    // Each probe's .json state file must be readable and writable by its owner only.
    for (const auto& entry : std::filesystem::directory_iterator(dir.dir)) {
        if (entry.path().extension() != ".json") continue;
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    // The first ServedGateway's scope has ended, so its locks are released and the same folder can
    // be served again.
    ServedGateway again(site, dir.dir);
    hart::HartIpTransport link(again.client());
    EXPECT_EQ(tag_of(link, second), "TANK 7");
    EXPECT_EQ(tag_of(link, first), "TT1-001");
    // Index 2 is the second probe, because index 0 is the gateway.
    const auto s = hart::decode_sub_device_summary(
        ask(link, again.host.gateway().address(), 84, hart::encode_sub_device_request(2)).payload(), 2);
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.value.long_tag, "TANK 7");  // the summary tells the tag as it is now
}

TEST(SimSite, AStateFolderServesOneSiteAtATime) {
    test::TempDir dir;
    SiteGatewayHost first(one_gateway(2, 0), dir.dir, false);
    try {
        // The first host still holds the probes' files, so a second host on the same folder must
        // fail with "in use".
        SiteGatewayHost second(one_gateway(2, 0), dir.dir, false);
        ADD_FAILURE() << "a second server took the same probes";
    } catch (const SiteError& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
}

TEST(SimSite, OtherMakesIdentifyOnly) {
    test::TempDir dir;
    SiteGatewayHost host(one_gateway(1, 1), dir.dir, false);
    hart::InMemoryLink link(host.gateway());
    const auto s = hart::decode_sub_device_summary(
        ask(link, host.gateway().address(), 84, hart::encode_sub_device_request(2)).payload(), 2);
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.value.manufacturer, kOtherManufacturer);
    EXPECT_EQ(s.value.expanded_device_type, kOtherDeviceType);
    const auto zero = ask(link, s.value.address(), 0);
    EXPECT_EQ(zero.response_code(), 0);
    // The manufacturer ID in this device's command 0 reply is at offsets 17 and 18.
    EXPECT_EQ(hart::decode_uint(zero.payload().subspan(17, 2)), kOtherManufacturer);
    EXPECT_EQ(ask(link, s.value.address(), 20).payload()[0], 'O');
    // Only identification is served: command 20 answers, while these commands get 64.
    for (uint8_t command : {1, 3, 144, 145}) EXPECT_EQ(ask(link, s.value.address(), command).response_code(), 64) << +command;
}

TEST(SimSite, OneSubDeviceByUniqueAddressInTheUrl) {
    test::TempDir dir;
    ServedGateway gw(one_gateway(2, 0), dir.dir);
    // The unique= query selects one sub-device for the whole connection.
    auto o = hart::parse_hartip_url("hartip://127.0.0.1:" + std::to_string(gw.server.tcp_port()) + "?unique=" +
                                    hart::unique_address_text(hart::unique_address(kProbeType, 0x001002)));
    hart::HartIpTransport link(std::move(o));
    // A poll of address 0 reaches the probe, not the gateway.
    const Bytes zero = payload(ask(link, hart::Address::short_form(0), 0));
    EXPECT_EQ(zero[1], kManufacturerId);
    EXPECT_EQ(hart::decode_uint(std::span(zero).subspan(9, 3)), 0x001002u);
    EXPECT_EQ(tag_of(link, hart::Address::short_form(0)), "TT1-002");
}

// Four probes: two on channel 0, one each on channels 1 and 2, asked at once from four sessions.
TEST(SimSite, WireModelSerializesAChannelNotTheSite) {
    test::TempDir dir;
    SiteGateway site = one_gateway(4, 0);
    // Two devices per channel: devices 0 and 1 stay on channel 0, while devices 2 and 3 each move
    // alone to channels 1 and 2 at poll address 1.
    site.devices_per_channel = 2;
    site.devices[2].channel = 1;
    site.devices[2].poll_address = 1;
    site.devices[3].channel = 2;
    site.devices[3].poll_address = 1;
    ServedGateway gw(site, dir.dir, true);
    std::vector<std::thread> clients;
    std::vector<std::string> errors(site.devices.size());
    // One thread and one session per probe, each sending command 1 twice: 8 loop transactions in
    // all.
    for (std::size_t i = 0; i < site.devices.size(); ++i)
        clients.emplace_back([&, i] {
            try {
                hart::HartIpTransport link(gw.client());
                for (int k = 0; k < 2; ++k) ask(link, hart::unique_address(kProbeType, site.devices[i].device_id), 1);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    // Meanwhile the gateway itself answers at once: its own session is not held up by the loops.
    {
        hart::HartIpTransport link(gw.client());
        // This session goes straight to the gateway and must be answered while the probes' loops
        // are busy.
        EXPECT_EQ(ask(link, gw.host.gateway().address(), 74).response_code(), 0);
    }
    for (auto& t : clients) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");

    const auto log = gw.host.gateway().loop_log();
    // 4 devices times 2 requests.
    ASSERT_EQ(log.size(), 8u);
    bool other_channels_overlap = false;
    for (std::size_t a = 0; a < log.size(); ++a)
        for (std::size_t b = a + 1; b < log.size(); ++b) {
            // Intervals overlap when each starts before the other ends. Transactions on one
            // channel must never overlap, while at least one pair on different channels must,
            // which shows the whole site is not serialized.
            const bool overlap = log[a].start < log[b].end && log[b].start < log[a].end;
            if (log[a].channel == log[b].channel)
                EXPECT_FALSE(overlap) << "channel " << +log[a].channel << ": transactions " << a << " and " << b;
            else
                other_channels_overlap = other_channels_overlap || overlap;
            EXPECT_LT(log[a].start, log[a].end);
        }
    EXPECT_TRUE(other_channels_overlap);

    // Over UDP the late answer comes the same way, after the loop's time.
    hart::HartIpTransport udp(gw.client(true));
    EXPECT_EQ(tag_of(udp, hart::unique_address(kProbeType, site.devices[0].device_id)), "TT1-001");
    // The UDP request went through the loop as well, adding a ninth entry to the log.
    EXPECT_EQ(gw.host.gateway().loop_log().size(), 9u);
}

TEST(SimSite, SiteFilesAreCheckedMemberByMember) {
    const auto ok = parse_site(R"({"wire_model": true, "gateways": [
        {"tag": "north", "listen": "127.0.0.1:5100", "probes": 5, "other_makes": 1, "devices_per_channel": 2},
        {"probes": [{"tag": "TK-A", "device_id": 77, "channel": 3, "poll_address": 2}]}]})",
                               "site.json");
    EXPECT_TRUE(ok.wire_model);
    ASSERT_EQ(ok.gateways.size(), 2u);
    // Gateway tags are upper-cased.
    EXPECT_EQ(ok.gateways[0].tag, "NORTH");
    EXPECT_EQ(ok.gateways[0].devices.size(), 6u);
    // With 2 devices per channel, the fifth probe, at index 4, falls on channel 2.
    EXPECT_EQ(ok.gateways[0].devices[4].channel, 2);
    // Other makes follow the probes, so the sixth device is the other make.
    EXPECT_TRUE(ok.gateways[0].devices[5].other_make);
    // A gateway without a tag gets one from its position in the list.
    EXPECT_EQ(ok.gateways[1].tag, "GW2");
    EXPECT_EQ(ok.gateways[1].devices[0].device_id, 77u);

    struct Case {
        const char* json;
        const char* error_part;
    };
    const Case bad[] = {
        {"[", "not JSON"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "nested deeper than a site file is"},
        {"{}", "a list of at least one gateway"},
        {R"({"gateways": []})", "a list of at least one gateway"},
        {R"({"gateways": [{}], "extra": 1})", "unknown member 'extra'"},
        {R"({"gateways": [{"probes": -1}]})", "'probes' must be a count or a list"},
        {R"({"gateways": [{"probes": 1000}]})", "'probes' must be a whole number 0 to 999"},
        {R"({"gateways": [{"probes": "5"}]})", "'probes' must be a count or a list"},
        {R"({"gateways": [{"listen": "localhost"}]})", "is not HOST:PORT"},
        {R"({"gateways": [{"listen": "127.0.0.1:70000"}]})", "no port 0 to 65535"},
        {R"({"gateways": [{"tag": "MUCH TOO LONG"}]})", "1 to 8 characters"},
        {R"({"gateways": [{"tag": "a~b"}]})", "which a tag cannot carry"},
        {R"({"gateways": [{"tag": "X"}, {"tag": "x"}]})", "gateway 2: tag 'X' is used twice"},
        {R"({"gateways": [{"devices_per_channel": 0}]})", "devices_per_channel must be 1 to 15"},
        {R"({"wire_model": 1, "gateways": [{}]})", "wire_model: must be true or false"},
        {R"({"gateways": [{"probes": [{"tag": "A", "device_id": 1, "poll_address": 1},
                                      {"tag": "B", "device_id": 1, "poll_address": 2}]}]})", "device 2: device_id 1 is used twice"},
        {R"({"gateways": [{"probes": [{"tag": "A", "device_id": 1, "poll_address": 1},
                                      {"tag": "B", "device_id": 2, "poll_address": 1}]}]})", "poll_address 1 is used twice on channel 0"},
        {R"({"gateways": [{"probes": [{"tag": "A", "device_id": 1}]}]})", "probe 1: 'poll_address' is missing"},
        {R"({"gateways": [{"probes": [{"tag": "A", "device_id": 0, "poll_address": 1}]}]})", "device_id 0 is not 1 to 16777215"},
        {R"({"gateways": [{"probes": [{"tag": "A", "device_id": 1, "poll_address": 1, "colour": 2}]}]})", "unknown member 'colour'"},
        {R"({"gateways": [{"devices_per_channel": 1, "probes": [{"tag": "A", "device_id": 1, "poll_address": 1},
                                      {"tag": "B", "device_id": 2, "poll_address": 2}]}]})", "channel 0 holds at most 1 devices"},
    };
    for (const Case& c : bad) {
        try {
            parse_site(c.json, "site.json");
            ADD_FAILURE() << c.json << " accepted";
        } catch (const SiteError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << c.json << "\n  " << e.what();
            // Each message starts with the name passed to parse_site.
            EXPECT_EQ(std::string(e.what()).rfind("site.json", 0), 0u) << e.what();
        }
    }
}

TEST(SimSite, GeneratedSitesAreDistinctAcrossGateways) {
    const auto site = generate_site(4, 50, 2, "127.0.0.1:5200");
    ASSERT_EQ(site.gateways.size(), 4u);
    std::set<uint32_t> ids;
    std::set<std::string> tags;
    for (const auto& g : site.gateways)
        for (const auto& d : g.devices) {
            ids.insert(d.device_id);
            tags.insert(d.tag);
        }
    // 4 gateways with 50 probes and 2 others each give 208 devices, and no ID or tag may repeat.
    EXPECT_EQ(ids.size(), 4u * 52u);
    EXPECT_EQ(tags.size(), 4u * 52u);
    // Listen ports count up from the base, one per gateway: 5200 for the first, 5203 for the
    // fourth.
    EXPECT_EQ(site.gateways[3].listen, "127.0.0.1:5203");
    // Probe tags carry the gateway number and the probe's number within it, so gateway 4's
    // fiftieth probe is TT4-050.
    EXPECT_EQ(site.gateways[3].devices[49].tag, "TT4-050");
    EXPECT_THROW(generate_site(0, 1, 0), SiteError);
    EXPECT_THROW(generate_site(1, 1000, 0), SiteError);
    // Two gateways starting at port 65535 would need a second port past 65535.
    EXPECT_THROW(generate_site(2, 1, 0, "127.0.0.1:65535"), SiteError);
}

}  // namespace
}  // namespace ddc::sim
