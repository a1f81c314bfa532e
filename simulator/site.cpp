/*
 * Builds and serves a simulated HART site of gateways, each with probes and devices of another
 * make behind it. generate_site and parse_site both produce a SiteDescription, either from counts
 * that give numbered devices or from listed probes, and both pass it through validate, which
 * upper-cases tags and rejects repeated tags, device ids and poll addresses and overfull channels.
 * SiteGatewayHost turns one gateway description into a Gateway: each probe gets its own state file
 * wrapped in a SavingProbe, and each device of another make gets a responder that only answers
 * identity commands. A Gateway answers its own commands and forwards long-address frames to the
 * member with that address. When the wire model is on, it also charges each transaction to its
 * channel's busy time and logs it.
 */
#include "simulator/site.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "hart/codec.h"
#include "hart/frame.h"
#include "simulator/probe_state.h"
#include "support/json_depth.h"

namespace ddc::sim {

using hart::Writer;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The 8-character tag limit that check_tag enforces and that the error messages quote.
constexpr std::size_t kTagChars = 8;
// Size cap of the loop log; the oldest entry is dropped once it is exceeded.
constexpr std::size_t kLogKept = 1024;
// Universal revision reported by the gateway and by devices of another make, in identity replies
// and sub-device summaries.
constexpr uint8_t kRevision7 = 7;

// Folds the masked manufacturer id, the device type and the device id into one integer, used both
// to compare long addresses and as a set key for uniqueness.
uint64_t address_key(const hart::Address& a) {
    return uint64_t{static_cast<uint8_t>(a.manufacturer_id & hart::kManufacturerMask)} << 32 |
           uint64_t{a.device_type} << 24 | a.device_id;
}

// Command 0 of a device of universal revision 7 (22 bytes).
std::vector<uint8_t> identity7(uint16_t manufacturer, uint16_t device_type, uint32_t device_id, uint8_t flags,
                               uint8_t profile) {
    // The field widths add up to 22 bytes: 1+2+1+1+1+1+1+1+3+1+1+2+1+2+2+1.
    return Writer()
        .u8(254)
        .uint(device_type, 2)
        .u8(5)                    // request preambles
        .u8(kRevision7)
        .u8(1)                    // device revision
        .u8(1)                    // software revision
        .u8(hart::insert_field(0, 0xF8, 1))  // hardware revision 1
        .u8(flags)
        .uint(device_id, 3)
        .u8(5)                    // reply preambles
        .u8(0)                    // device variables
        .uint(0, 2)               // configuration change counter
        .u8(0)                    // extended device status
        .uint(manufacturer, 2)
        .uint(manufacturer, 2)    // private label distributor
        .u8(profile)
        .take();
}

std::vector<uint8_t> latin1_tag(const std::string& tag) {
    // Always kLongTagSize bytes, zero-padded; a longer tag is cut, and its bytes are copied
    // unchanged.
    std::vector<uint8_t> out(hart::kLongTagSize, 0);
    for (std::size_t i = 0; i < tag.size() && i < out.size(); ++i) out[i] = static_cast<uint8_t>(tag[i]);
    return out;
}

// The answers of an identity-only device: 0, 13, 20; nullopt for a frame not addressed to it.
std::optional<std::vector<uint8_t>> identity_only(std::span<const uint8_t> bytes, const hart::Address& own,
                                                  std::optional<uint8_t> poll_address,
                                                  const std::vector<uint8_t>& identity, const std::string& tag,
                                                  const std::string& descriptor) {
    const auto d = hart::decode(bytes);
    // A frame that fails to decode, or is not a request, gets silence rather than an error reply.
    if (!d.ok() || d.frame.type != hart::FrameType::Request) return std::nullopt;
    const auto& a = d.frame.address;
    // A long address is matched on its whole key; a short one matches only when a poll address was
    // given, so a caller passing nullopt is reachable by long address alone.
    const bool for_us = a.is_long ? address_key(a) == address_key(own) : poll_address && a.poll_address == *poll_address;
    if (!for_us) return std::nullopt;
    uint8_t code = 0;
    std::vector<uint8_t> payload;
    switch (d.frame.command) {
        case 0: payload = identity; break;
        // Command 13 packs the tag into 8 characters and the descriptor into 16, with a fixed
        // date.
        case 13: payload = Writer().packed(tag, 8).packed(descriptor, 16).date({1, 1, 2024}).take(); break;
        case 20: payload = latin1_tag(tag); break;
        // Any other command gets code 64 and an empty payload.
        default: code = 64;
    }
    // The reply goes to the address it was asked on, with the burst bit cleared.
    hart::Address back = a;
    back.burst = false;
    return hart::encode(hart::make_reply(back, d.frame.command, code, 0, payload));
}

std::string upper(std::string text) {
    // Going through unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A tag a probe can hold: at most 8 characters of packed ASCII (upper case, 0x20..0x5F).
void check_tag(const std::string& tag, const std::string& where) {
    if (tag.empty() || tag.size() > kTagChars)
        throw SiteError(where + ": tag '" + tag + "' must have 1 to 8 characters");
    // A byte above 0x7F fails one of the two bounds whether char is signed or unsigned.
    for (char c : tag)
        if (c < 0x20 || c > 0x5F)
            throw SiteError(where + ": tag '" + tag + "' has '" + std::string(1, c) +
                            "', which a tag cannot carry (upper-case letters, digits, blank and - . / _ etc.)");
}

// Modifies the description: each tag is upper-cased in place before it is checked.
void validate(SiteDescription& site, const std::string& origin) {
    if (site.gateways.empty()) throw SiteError(origin + ": no gateway");
    // Tags are unique across the whole site, gateways included.
    std::set<std::string> tags;
    // Address keys include the device type passed to identity, so gateways, probes and devices of
    // another make are keyed under their own types.
    std::set<uint64_t> addresses;
    // A gateway's or a device's tag (upper case, unique in the site) and device id (unique address).
    const auto identity = [&](std::string& tag, uint32_t device_id, uint16_t device_type, const std::string& where) {
        tag = upper(tag);
        check_tag(tag, where);
        if (!tags.insert(tag).second) throw SiteError(where + ": tag '" + tag + "' is used twice");
        if (device_id == 0 || device_id > 0xFFFFFF)
            throw SiteError(where + ": device_id " + std::to_string(device_id) + " is not 1 to 16777215");
        if (!addresses.insert(address_key(hart::unique_address(device_type, device_id))).second)
            throw SiteError(where + ": device_id " + std::to_string(device_id) + " is used twice");
    };
    for (std::size_t g = 0; g < site.gateways.size(); ++g) {
        SiteGateway& gw = site.gateways[g];
        const std::string where = origin + ": gateway " + std::to_string(g + 1);
        identity(gw.tag, gw.device_id, kGatewayDeviceType, where);
        // Checked here as well, because a gateway with a list of probes never passes through
        // check_counts.
        if (gw.devices_per_channel < 1 || gw.devices_per_channel > 15)
            throw SiteError(where + ": devices_per_channel must be 1 to 15");
        std::map<uint8_t, std::set<uint8_t>> by_channel;
        for (std::size_t i = 0; i < gw.devices.size(); ++i) {
            SiteDevice& d = gw.devices[i];
            const std::string at = where + ", device " + std::to_string(i + 1);
            identity(d.tag, d.device_id,
                     d.other_make ? kOtherDeviceType : static_cast<uint16_t>(kManufacturerId << 8 | kDeviceType), at);
            if (d.poll_address > 15) throw SiteError(at + ": poll_address must be 0 to 15");
            // Poll addresses in use on each channel of this gateway.
            auto& polled = by_channel[d.channel];
            if (!polled.insert(d.poll_address).second)
                throw SiteError(at + ": poll_address " + std::to_string(d.poll_address) + " is used twice on channel " +
                                std::to_string(d.channel));
            // The count is checked after the insert; with devices_per_channel 4, a fifth distinct
            // poll address on one channel fails.
            if (polled.size() > gw.devices_per_channel)
                throw SiteError(at + ": channel " + std::to_string(d.channel) + " holds at most " +
                                std::to_string(gw.devices_per_channel) + " devices");
        }
    }
}

std::string numbered(const char* format, std::size_t a, std::size_t b) {
    char text[32];
    // The format must take two size_t values; the result fits in 31 characters.
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::pair<std::string, long> split_listen(const std::string& listen) {
    // The last colon splits host from port, so a host may itself contain colons: "::1:5000" gives
    // host "::1" and port 5000.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) throw SiteError("listen address '" + listen + "' is not HOST:PORT");
    long port = -1;
    try {
        std::size_t used = 0;
        port = std::stol(listen.substr(colon + 1), &used);
        // Text left after the number, as in "80x", makes the port invalid.
        if (used != listen.size() - colon - 1) port = -1;
    } catch (const std::exception&) {
        port = -1;
    }
    // A negative number such as "-1" parses but is refused here; an empty host is accepted.
    if (port < 0 || port > 65535) throw SiteError("listen address '" + listen + "' has no port 0 to 65535");
    return {listen.substr(0, colon), port};
}

// Each probe k gets channel (k-1)/per and poll address (k-1)%per+1, so poll address 0 is never
// used. For example, with per 4 and 10 probes, channels 0, 1 and 2 hold 4, 4 and 2 probes.
void add_numbered(SiteGateway& gw, std::size_t g, std::size_t probes, std::size_t others) {
    const std::size_t per = gw.devices_per_channel;
    for (std::size_t k = 1; k <= probes; ++k)
        gw.devices.push_back({.tag = numbered("TT%zu-%03zu", g, k),
                              .device_id = static_cast<uint32_t>(g << 12 | k),
                              .channel = static_cast<uint8_t>((k - 1) / per),
                              .poll_address = static_cast<uint8_t>((k - 1) % per + 1),
                              .other_make = false});
    // The first channel left after the probes, rounded up: (10+3)/4 = 3 in that example, so
    // devices of another make start on channel 3.
    const std::size_t first_free = (probes + per - 1) / per;
    for (std::size_t j = 1; j <= others; ++j)
        gw.devices.push_back({.tag = numbered("OM%zu-%02zu", g, j),
                              .device_id = static_cast<uint32_t>(g << 12 | (0x800 + j)),
                              .channel = static_cast<uint8_t>(first_free + (j - 1) / per),
                              .poll_address = static_cast<uint8_t>((j - 1) % per + 1),
                              .other_make = true});
}

void check_counts(std::size_t g, std::size_t probes, std::size_t others, uint8_t per, const std::string& where) {
    // These bounds keep the generated ids within 24 bits: 99<<12 is 405504, probe numbers stay
    // below 0x800, and 0x800+99 stays below 0x1000.
    if (g < 1 || g > 99) throw SiteError(where + ": 1 to 99 gateways");
    if (probes > 999) throw SiteError(where + ": at most 999 probes behind a gateway");
    if (others > 99) throw SiteError(where + ": at most 99 devices of another make behind a gateway");
    if (per < 1 || per > 15) throw SiteError(where + ": devices_per_channel must be 1 to 15");
    // Each kind rounds up to whole channels. For example, 999 probes and 99 others at 4 per
    // channel need 250+25 = 275 channels, which is refused.
    if ((probes + per - 1) / per + (others + per - 1) / per > 256)
        throw SiteError(where + ": more channels than a gateway has (256); put more devices on a channel");
}

}  // namespace

SiteDescription generate_site(std::size_t gateways, std::size_t probes, std::size_t other_makes,
                              const std::string& first_listen, uint8_t devices_per_channel) {
    check_counts(gateways, probes, other_makes, devices_per_channel, "site");
    const auto [host, port] = split_listen(first_listen);
    // Port 0 is passed to every gateway unchanged; any other port is given out consecutively, so
    // 5094 with 3 gateways gives 5094, 5095 and 5096.
    if (port != 0 && port + static_cast<long>(gateways) - 1 > 65535)
        throw SiteError("site: " + std::to_string(gateways) + " gateways do not fit on ports from " + std::to_string(port));
    SiteDescription site;
    for (std::size_t g = 1; g <= gateways; ++g) {
        SiteGateway gw;
        gw.tag = "GW" + std::to_string(g);
        // Gateway ids run 1, 2, ..., matching the g<<12 prefix of the device ids behind each
        // gateway.
        gw.device_id = static_cast<uint32_t>(g);
        gw.devices_per_channel = devices_per_channel;
        gw.listen = host + ":" + std::to_string(port == 0 ? 0 : port + static_cast<long>(g) - 1);
        add_numbered(gw, g, probes, other_makes);
        site.gateways.push_back(std::move(gw));
    }
    validate(site, "site");
    return site;
}

SiteDescription parse_site(std::string_view text, const std::string& origin) {
    // gateways, a gateway, its probes, a probe: four levels under the document; a few more are harmless.
    if (support::json_depth(text) > 8) throw SiteError(origin + ": nested deeper than a site file is");
    // The depth check above runs on the raw text before this parse, so a deeply nested document is
    // refused without being parsed.
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        throw SiteError(origin + ": not JSON: " + e.what());
    }
    auto member_error = [&](const std::string& where, const std::string& what) {
        return SiteError(origin + ": " + where + ": " + what);
    };
    // Also requires an object; any member name not in the list is an error.
    auto check_members = [&](const json& obj, const std::string& where, std::initializer_list<const char*> known) {
        if (!obj.is_object()) throw member_error(where, "expected an object");
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
                throw member_error(where, "unknown member '" + it.key() + "'");
    };
    // Only non-negative integers pass is_number_unsigned, so negative and fractional numbers are
    // refused; a fallback of nullopt makes the member required.
    auto number = [&](const json& obj, const char* key, const std::string& where, uint64_t max,
                      std::optional<uint64_t> fallback) -> uint64_t {
        if (!obj.contains(key)) {
            if (!fallback) throw member_error(where, "'" + std::string(key) + "' is missing");
            return *fallback;
        }
        const json& v = obj.at(key);
        if (!v.is_number_unsigned() || v.get<uint64_t>() > max)
            throw member_error(where, "'" + std::string(key) + "' must be a whole number 0 to " + std::to_string(max));
        return v.get<uint64_t>();
    };
    auto string = [&](const json& obj, const char* key, const std::string& where,
                      std::optional<std::string> fallback) -> std::string {
        if (!obj.contains(key)) {
            if (!fallback) throw member_error(where, "'" + std::string(key) + "' is missing");
            return *fallback;
        }
        if (!obj.at(key).is_string()) throw member_error(where, "'" + std::string(key) + "' must be a string");
        return obj.at(key).get<std::string>();
    };

    check_members(doc, "the site", {"wire_model", "gateways"});
    SiteDescription site;
    if (doc.contains("wire_model")) {
        if (!doc["wire_model"].is_boolean()) throw member_error("wire_model", "must be true or false");
        site.wire_model = doc["wire_model"].get<bool>();
    }
    if (!doc.contains("gateways") || !doc["gateways"].is_array() || doc["gateways"].empty())
        throw member_error("gateways", "a list of at least one gateway is needed");
    if (doc["gateways"].size() > 99) throw member_error("gateways", "at most 99 gateways");
    std::size_t g = 0;
    for (const json& jg : doc["gateways"]) {
        ++g;
        const std::string where = "gateway " + std::to_string(g);
        check_members(jg, where, {"tag", "device_id", "listen", "devices_per_channel", "probes", "other_makes"});
        SiteGateway gw;
        gw.tag = string(jg, "tag", where, "GW" + std::to_string(g));
        gw.device_id = static_cast<uint32_t>(number(jg, "device_id", where, 0xFFFFFF, g));
        gw.listen = string(jg, "listen", where, std::string("127.0.0.1:0"));
        try {
            // Called only to check the address; the message is rethrown with the gateway's place
            // in the file.
            split_listen(gw.listen);
        } catch (const SiteError& e) {
            throw member_error(where, e.what());
        }
        gw.devices_per_channel = static_cast<uint8_t>(number(jg, "devices_per_channel", where, 15, 4));
        const auto others = number(jg, "other_makes", where, 99, 0);
        // A missing or whole-number "probes" gives numbered probes, as generate_site makes them; a
        // list gives explicit probes; any other value is an error.
        if (!jg.contains("probes") || jg["probes"].is_number_unsigned()) {
            const auto probes = number(jg, "probes", where, 999, 0);
            try {
                check_counts(g, probes, others, gw.devices_per_channel, where);
            } catch (const SiteError& e) {
                // check_counts already names the gateway, so only the file name is added.
                throw SiteError(origin + ": " + e.what());
            }
            add_numbered(gw, g, probes, others);
        } else if (jg["probes"].is_array()) {
            std::size_t i = 0;
            uint8_t last_channel = 0;
            for (const json& jd : jg["probes"]) {
                const std::string at = where + ", probe " + std::to_string(++i);
                check_members(jd, at, {"tag", "device_id", "channel", "poll_address"});
                SiteDevice d;
                d.tag = string(jd, "tag", at, std::nullopt);
                d.device_id = static_cast<uint32_t>(number(jd, "device_id", at, 0xFFFFFF, std::nullopt));
                // A probe without a channel goes on channel 0.
                d.channel = static_cast<uint8_t>(number(jd, "channel", at, 255, 0));
                d.poll_address = static_cast<uint8_t>(number(jd, "poll_address", at, 15, std::nullopt));
                // Devices of another make go after the highest listed channel. With an empty list,
                // last_channel stays 0 and they start on channel 1.
                last_channel = std::max(last_channel, d.channel);
                gw.devices.push_back(std::move(d));
            }
            const std::size_t per = gw.devices_per_channel;
            for (std::size_t j = 1; j <= others; ++j) {
                // For example, with last_channel 2, per 4 and j = 5, the device goes on channel
                // 2+1+1 = 4 with poll address 1.
                const std::size_t channel = last_channel + 1 + (j - 1) / per;
                if (channel > 255) throw member_error(where, "no channel left for the devices of another make");
                gw.devices.push_back({.tag = numbered("OM%zu-%02zu", g, j),
                                      .device_id = static_cast<uint32_t>(g << 12 | (0x800 + j)),
                                      .channel = static_cast<uint8_t>(channel),
                                      .poll_address = static_cast<uint8_t>((j - 1) % per + 1),
                                      .other_make = true});
            }
        } else {
            throw member_error(where, "'probes' must be a count or a list of probes");
        }
        site.gateways.push_back(std::move(gw));
    }
    // Checks the listed probes as well, and upper-cases every tag.
    validate(site, origin);
    return site;
}

SiteDescription read_site_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SiteError(path.string() + ": cannot be read");
    std::ostringstream text;
    // The whole file is read before the size check, so the 1 MiB limit refuses the text only after
    // it is in memory.
    text << in.rdbuf();
    if (text.str().size() > (1u << 20)) throw SiteError(path.string() + ": larger than 1 MiB, not a site file");
    return parse_site(text.str(), path.string());
}

std::optional<std::vector<uint8_t>> OtherMakeDevice::handle(std::span<const uint8_t> request) {
    // Passes no poll address, so this device answers only frames sent to its long address; its
    // flags byte is 0.
    return identity_only(request, address(), std::nullopt,
                         identity7(kOtherManufacturer, kOtherDeviceType, device_id_, 0, hart::kProfileProcessDevice),
                         tag_, "OTHER MAKE");
}

Gateway::Gateway(std::string tag, uint32_t device_id, uint8_t devices_per_channel, std::vector<Member> members,
                 bool wire_model)
    : tag_(std::move(tag)), device_id_(device_id), devices_per_channel_(devices_per_channel),
      members_(std::move(members)), wire_model_(wire_model) {
    // Members are numbered from 1 in list order; index 0 is kept for the gateway itself in command
    // 84.
    uint16_t index = 0;
    std::size_t channels = 1;
    for (Member& m : members_) {
        m.summary.index = ++index;
        // The I/O card is the channel divided by the channels per card.
        m.summary.io_card = static_cast<uint8_t>(m.summary.channel / kGatewayChannelsPerCard);
        channels = std::max<std::size_t>(channels, std::size_t{m.summary.channel} + 1);
    }
    // One busy-until time per channel up to the highest one in use, at least one. Each starts at
    // the clock's epoch, so the first transaction on a channel starts at once.
    loop_free_.assign(channels, Clock::time_point{});
}

hart::IoCapabilities Gateway::capabilities() const {
    std::size_t channels = loop_free_.size();
    // The card count rounds up over the channels; devices_detected counts the gateway along with
    // its members.
    return {.max_io_cards = static_cast<uint8_t>((channels + kGatewayChannelsPerCard - 1) / kGatewayChannelsPerCard),
            .max_channels_per_card = kGatewayChannelsPerCard,
            .max_sub_devices_per_channel = devices_per_channel_,
            .devices_detected = static_cast<uint16_t>(members_.size() + 1),
            .max_delayed_responses = 0,
            .master_mode = 1,
            .retry_count = 3};
}

std::vector<uint8_t> Gateway::identity() const {
    return identity7(kGatewayManufacturer, kGatewayDeviceType, device_id_, hart::kFlagProtocolBridge,
                     hart::kProfileIoSystem);
}

std::optional<std::vector<uint8_t>> Gateway::own(const hart::Frame& request) const {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
    switch (request.command) {
        case 74: payload = hart::encode_io_capabilities(capabilities()); break;
        case 84: {
            const auto index = hart::decode_sub_device_request(request.data);
            // A request whose index cannot be decoded gets code 5; an index past the last member
            // gets code 2.
            if (!index) {
                code = 5;
                break;
            }
            if (*index > members_.size()) {
                code = 2;
                break;
            }
            if (*index == 0) {
                payload = hart::encode_sub_device_summary({.index = 0, .io_card = 0, .channel = 0,
                                                           .manufacturer = kGatewayManufacturer,
                                                           .expanded_device_type = kGatewayDeviceType,
                                                           .device_id = device_id_, .universal_revision = kRevision7,
                                                           .long_tag = tag_, .device_revision = 1,
                                                           .device_profile = hart::kProfileIoSystem,
                                                           .private_label = kGatewayManufacturer});
                break;
            }
            const Member& m = members_[*index - 1];
            hart::SubDeviceSummary s = m.summary;
            // A member with a current_tag callback reports its live tag, with trailing blanks
            // trimmed and cut to the long-tag size, instead of the tag it was configured with.
            if (m.current_tag) s.long_tag = hart::trim_right(m.current_tag()).substr(0, hart::kLongTagSize);
            payload = hart::encode_sub_device_summary(s);
            break;
        }
        default: {
            // Re-encoded so the identity responder can decode it again; poll address 0 lets it
            // answer short-address polls too.
            auto bytes = hart::encode(request);
            return identity_only(bytes, address(), uint8_t{0}, identity(), tag_, "HART-IP GATEWAY");
        }
    }
    hart::Address back = request.address;
    back.burst = false;
    return hart::encode(hart::make_reply(back, request.command, code, 0, payload));
}

std::optional<std::vector<uint8_t>> Gateway::handle(std::span<const uint8_t> request) {
    return handle_timed(request).reply;
}

hart::TimedReply Gateway::handle_timed(std::span<const uint8_t> request) {
    const auto now = Clock::now();
    const auto d = hart::decode(request);
    if (!d.ok() || d.frame.type != hart::FrameType::Request) return {};
    const hart::Address& a = d.frame.address;
    if (!a.is_long) {
        // Only the gateway is reachable by short address, at poll 0; members need their long
        // address.
        if (a.poll_address != 0) return {};
        return {own(d.frame), {}};
    }
    const uint64_t key = address_key(a);
    if (key == address_key(address())) return {own(d.frame), {}};
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [&](const Member& m) { return address_key(m.summary.address()) == key; });
    if (it == members_.end()) return {};  // nobody of that address behind this gateway
    // The member's slave gets the request bytes exactly as received.
    hart::TimedReply out{it->slave->handle(request), {}};
    // A failed save appears as an unanswered request, and is also reported through
    // on_save_failure, prefixed with the member's configured tag.
    if (it->save_failure && on_save_failure)
        if (const auto failure = it->save_failure()) on_save_failure(it->summary.long_tag + ": " + *failure);
    if (!wire_model_) return out;
    hart::WireStats wire;
    wire.transactions = 1;
    wire.request_bytes = request.size();
    wire.reply_bytes = out.reply ? out.reply->size() : 0;
    // The request plus reply time at the FSK rate, taken from the wire statistics of this one
    // transaction.
    const auto takes = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wire.fsk_seconds()));
    Clock::time_point& free = loop_free_[it->summary.channel];
    // A busy channel delays the start. For example, with the channel free 0.3 s from now and a
    // transaction taking 0.5 s, it starts at now+0.3, the channel is free at now+0.8, and the
    // reply is delayed 0.8 s.
    const auto start = std::max(now, free);
    free = start + takes;
    out.delay = free - now;
    // log_ is guarded by log_mutex_, which loop_log also takes.
    std::lock_guard lock(log_mutex_);
    log_.push_back({it->summary.channel, it->summary.index, start, free});
    if (log_.size() > kLogKept) log_.pop_front();
    return out;
}

std::vector<LoopTransaction> Gateway::loop_log() const {
    std::lock_guard lock(log_mutex_);
    // A copy, so the caller can read it without holding the lock.
    return {log_.begin(), log_.end()};
}

std::filesystem::path site_state_path(const std::filesystem::path& dir, uint32_t device_id) {
    // One state file per probe in the folder, named by the probe's unique address.
    return dir / ("probe-" + hart::unique_address_text(hart::unique_address(kManufacturerId << 8 | kDeviceType, device_id)) +
                  ".json");
}

SiteGatewayHost::SiteGatewayHost(const SiteGateway& description, const std::filesystem::path& state_dir,
                                 bool wire_model) {
    std::vector<Gateway::Member> members;
    for (const SiteDevice& d : description.devices) {
        Gateway::Member m;
        m.summary.channel = d.channel;
        m.summary.device_id = d.device_id;
        m.summary.long_tag = d.tag;
        if (d.other_make) {
            // others_ owns these devices; the member keeps only a raw pointer, valid for the
            // host's lifetime.
            others_.push_back(std::make_unique<OtherMakeDevice>(d.device_id, d.tag));
            m.slave = others_.back().get();
            m.summary.manufacturer = kOtherManufacturer;
            m.summary.expanded_device_type = kOtherDeviceType;
            m.summary.universal_revision = kRevision7;
            m.summary.device_revision = 1;
            m.summary.device_profile = hart::kProfileProcessDevice;
            m.summary.private_label = kOtherManufacturer;
            members.push_back(std::move(m));
            continue;
        }
        const auto path = site_state_path(state_dir, d.device_id);
        StateFileOptions options;
        // The seed and the device id both come from the site's device id, so a probe recreated
        // without its file starts from the same values.
        options.settings.seed = d.device_id;
        options.settings.device_id = d.device_id;
        options.settings.polling_address = d.poll_address;
        std::unique_ptr<ProbeStateFile> file;
        try {
            file = std::make_unique<ProbeStateFile>(path, options);
        } catch (const StateError& e) {
            throw SiteError(std::string("probe ") + d.tag + ": " + e.what());
        }
        ProbeSimulator& probe = file->probe();
        // A new file takes the site's tag and poll address and is saved at once, so the file
        // exists from the first session. A loaded file keeps its saved tag and poll address, and
        // only its device id is compared with the site's.
        if (!file->loaded()) {
            ProbeSnapshot fresh = probe.snapshot();
            fresh.tag = d.tag;
            fresh.polling_address = d.poll_address;
            probe.restore(fresh);
            try {
                file->save();
            } catch (const StateError& e) {
                throw SiteError(std::string("probe ") + d.tag + ": " + e.what());
            }
        } else if (probe.snapshot().device_id != d.device_id) {
            throw SiteError(path.string() + " holds device id " + std::to_string(probe.snapshot().device_id) +
                            ", not the site's " + std::to_string(d.device_id));
        }
        saving_.push_back(std::make_unique<SavingProbe>(*file));
        SavingProbe* saving = saving_.back().get();
        m.slave = saving;
        m.summary.manufacturer = kManufacturerId;
        m.summary.expanded_device_type = static_cast<uint16_t>(kManufacturerId << 8 | kDeviceType);
        m.summary.universal_revision = kUniversalRevision;
        m.summary.device_revision = kDeviceRevision;
        m.summary.device_profile = hart::kProfileProcessDevice;
        m.summary.private_label = kManufacturerId;
        // Captures the probe by reference; it lives in the ProbeStateFile that files_ keeps, so
        // the reference stays valid as long as the host does.
        m.current_tag = [&probe] { return probe.tag(); };
        m.save_failure = [saving] { return saving->save_failure(); };
        files_.push_back(std::move(file));
        members.push_back(std::move(m));
    }
    gateway_ = std::make_unique<Gateway>(description.tag, description.device_id, description.devices_per_channel,
                                         std::move(members), wire_model);
}

SiteGatewayHost::~SiteGatewayHost() = default;

// Counts only probes, in description order; devices of another make are not in files_. An index
// past the end gives nullptr.
ProbeSimulator* SiteGatewayHost::probe(std::size_t i) { return i < files_.size() ? &files_[i]->probe() : nullptr; }

void SiteGatewayHost::save_changed() {
    // An exception from one file ends the loop, and the files after it are not saved.
    for (auto& f : files_) f->save_if_changed();
}

}  // namespace ddc::sim
