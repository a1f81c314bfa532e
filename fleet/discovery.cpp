/*
 * Discovers a gateway and the devices behind it over one transport. Each step is a single request
 * and reply through ask, which reports failure as text in a caller-held error string instead of
 * throwing. discover reads the gateway's identity at short address 0 and derives its long address.
 * It then asks the gateway for its sub-device count, fetches each sub-device's summary and queries
 * that device directly at its long address. Gateway failures throw. Sub-device failures stay in
 * that sub-device's problem field, so the caller still receives the rest of the list.
 */
#include "fleet/discovery.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/io_system.h"
#include "hart/transport.h"

namespace ddc::fleet {

namespace {

constexpr uint8_t kIdentity = 0, kLoopConfiguration = 7;
constexpr std::size_t kMaxSubDevices = 4096;  // far above any gateway; a reply saying more is wrong

// Long addresses as the record keeps them.
std::string lower(std::string s) {
    // The cast through unsigned char is needed because std::tolower is undefined for negative char
    // values other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One exchange; the reply's payload, or why there is none.
std::vector<uint8_t> ask(hart::Transport& link, const hart::Address& to, uint8_t command, std::vector<uint8_t> data,
                         std::string& error) {
    // The reply passes four checks in order: transport success, decodability, a matching command
    // and address, and the response code. The first check that fails writes error and returns an
    // empty vector. A successful reply with no payload also returns an empty vector but leaves
    // error untouched, so callers must test error, not the vector.
    const hart::ExchangeResult r = link.exchange(hart::encode(hart::make_request(to, command, std::move(data))));
    if (!r.ok()) {
        error = "command " + std::to_string(command) + ": " + r.error;
        return {};
    }
    const hart::Decoded d = hart::decode(r.reply);
    if (!d.ok()) {
        error = "command " + std::to_string(command) + ": unreadable reply: " + d.error;
        return {};
    }
    // A short-form request only has its address form compared. A long-form request also needs the
    // same device id and device type in the reply, so an answer from another device on the shared
    // link is not taken for this one.
    if (d.frame.command != command || d.frame.address.is_long != to.is_long ||
        (to.is_long && (d.frame.address.device_id != to.device_id || d.frame.address.device_type != to.device_type))) {
        error = "command " + std::to_string(command) + ": the reply came from another device or command";
        return {};
    }
    const uint8_t rc = d.frame.response_code();
    // Success and the warnings that still carry data.
    if (rc != 0 && rc != 8 && rc != 14) {
        error = "command " + std::to_string(command) + ": response code " + std::to_string(rc);
        return {};
    }
    const auto p = d.frame.payload();
    return {p.begin(), p.end()};
}

// Command 0's identity (and the long address it gives).
std::optional<store::DeviceIdentity> identity_from(const std::vector<uint8_t>& p) {
    // A payload shorter than 12 bytes, or one whose first byte is not 254, yields nullopt. This
    // lets callers tell a reply that is not an identity from a transport error. Example: bytes 9
    // to 11 of 0x12 0x34 0x56 give device_id 0x123456.
    if (p.size() < 12 || p[0] != 254) return std::nullopt;
    store::DeviceIdentity id;
    id.device_type = static_cast<uint16_t>(p[1] << 8 | p[2]);
    id.device_revision = p[5];
    id.device_id = static_cast<uint32_t>(p[9]) << 16 | static_cast<uint32_t>(p[10]) << 8 | p[11];
    // The manufacturer comes from bytes 17 and 18 only when byte 4 is at least 7 and the payload
    // reaches 19 bytes. Otherwise it falls back to byte 1, the high byte of device_type.
    id.manufacturer = p[4] >= 7 && p.size() >= 19 ? static_cast<uint16_t>(p[17] << 8 | p[18]) : p[1];
    // unique_id may be empty here. Comparing it with a non-empty id then counts as a mismatch
    // rather than raising an exception.
    id.unique_id = unique_id_of(id.device_type, id.device_id);
    return id;
}

}  // namespace

std::string unique_id_of(uint16_t expanded_device_type, uint32_t device_id) {
    try {
        // unique_address throws std::invalid_argument for a type and id it cannot form an address
        // from. That case becomes an empty string, so building an identity never throws here.
        return lower(hart::unique_address_text(hart::unique_address(expanded_device_type, device_id)));
    } catch (const std::invalid_argument&) {
        return {};
    }
}

GatewayInventory discover(hart::Transport& link, bool poll_addresses) {
    GatewayInventory out;
    std::string error;
    // The gateway must answer at polling address 0 in short form. Without its identity there is no
    // long address for the later commands, so every failure at this step throws.
    const auto zero = ask(link, hart::Address::short_form(0), kIdentity, {}, error);
    if (!error.empty()) throw std::runtime_error("the gateway itself: " + error);
    const auto gw = identity_from(zero);
    if (!gw) throw std::runtime_error("the gateway itself: command 0: not an identity reply");
    out.gateway = *gw;
    hart::Address gateway;
    try {
        // All later gateway commands go to this long address. A type and id that form none are
        // reported as a command 0 failure.
        gateway = hart::unique_address(gw->device_type, gw->device_id);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("the gateway itself: command 0: ") + e.what());
    }

    const auto caps_reply = ask(link, gateway, hart::kCmdReadIoCapabilities, {}, error);
    if (!error.empty()) throw std::runtime_error("the gateway's I/O system: " + error);
    const auto caps = hart::decode_io_capabilities(caps_reply);
    if (!caps.ok()) throw std::runtime_error("the gateway's I/O system: command 74: " + caps.error);
    // Each sub-device costs at least two exchanges, so an implausible count is rejected before the
    // loop starts.
    const std::size_t count = caps.value.sub_devices();
    if (count > kMaxSubDevices)
        throw std::runtime_error("the gateway's I/O system: command 74: " + std::to_string(count) + " sub-devices is beyond belief");

    // Sub-devices are numbered from 1 to count inclusive. A failed or undecodable summary throws,
    // which discards the devices already gathered for this gateway.
    for (std::size_t index = 1; index <= count; ++index) {
        SubDevice sub;
        const auto reply = ask(link, gateway, hart::kCmdReadSubDeviceSummary,
                               hart::encode_sub_device_request(static_cast<uint16_t>(index)), error);
        if (!error.empty()) throw std::runtime_error("sub-device " + std::to_string(index) + ": " + error);
        const auto summary = hart::decode_sub_device_summary(reply, static_cast<uint16_t>(index));
        if (!summary.ok()) throw std::runtime_error("sub-device " + std::to_string(index) + ": command 84: " + summary.error);
        const hart::SubDeviceSummary& s = summary.value;
        store::DeviceIdentity& id = sub.identity;
        // The identity is filled from the summary first. A device that cannot be confirmed below
        // therefore still carries what the gateway reported.
        id.manufacturer = s.manufacturer;
        id.device_type = s.expanded_device_type;
        id.device_id = s.device_id;
        id.device_revision = s.device_revision;
        id.tag = s.long_tag;
        sub.io_card = s.io_card;
        sub.channel = s.channel;
        const hart::Address at = s.address();
        // This is lower-cased the same way as unique_id_of, so it compares directly with the
        // confirmed identity's id.
        id.unique_id = lower(hart::unique_address_text(at));
        // The device itself, at its long address: who answers there is what the record holds.
        const auto zero_sub = ask(link, at, kIdentity, {}, error);
        // identity_from runs only after a successful exchange. An exchange error becomes the
        // problem text as it stands. A reply that is not an identity, or that names another
        // device, gets its own problem text.
        const auto confirmed = error.empty() ? identity_from(zero_sub) : std::nullopt;
        if (!error.empty()) {
            sub.problem = error;
        } else if (!confirmed || confirmed->unique_id != id.unique_id) {
            sub.problem = "command 0 at its long address: another identity than the gateway's summary";
        } else {
            // On a match, the device's own identity replaces the summary's but keeps the summary's
            // long tag, since identity_from never sets a tag.
            const std::string tag = id.tag;
            id = *confirmed;
            id.tag = tag;
        }
        // ask only writes error on failure and never clears it. Without this reset, one
        // unconfirmed device would make the next sub-device's summary step throw.
        error.clear();
        // Command 7 goes only to confirmed devices, and only when asked for. The first payload
        // byte becomes the polling address. A failed or empty reply marks the device with a
        // problem, but the device stays in the list.
        if (poll_addresses && sub.problem.empty()) {
            const auto loop = ask(link, at, kLoopConfiguration, {}, error);
            if (error.empty() && !loop.empty()) sub.poll_address = loop[0];
            else sub.problem = error.empty() ? "command 7: empty reply" : error;
            error.clear();
        }
        out.devices.push_back(std::move(sub));
    }
    return out;
}

}  // namespace ddc::fleet
