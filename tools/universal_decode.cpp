/*
 * Reads any HART device through universal commands alone, with no module. ask sends one request
 * and vets the reply. poll_identity sends command 0 to a short poll address, and decode_identity
 * turns the answer into a UniversalIdentity. read_universal sends a further universal command to
 * that identity's long address and renders the answer as labelled text lines. Failures come back
 * as an empty optional or an empty list; read_universal leaves the reason in error, and
 * poll_identity drops it.
 */
#include "tools/universal_decode.h"

#include <cstdio>

#include "hart/codec.h"
#include "hart/frame.h"

namespace ddc::tool {

namespace {

// %g prints six significant digits in the shorter of fixed and exponent form: 20.0f prints 20, and
// 0.000012f prints 1.2e-05.
std::string number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}

// One exchange: the reply's frame when it is sound and addressed as sent.
std::optional<hart::Frame> ask(hart::Transport& link, const hart::Address& to, uint8_t command, std::string& error) {
    // The checks run in turn: the transport result, then decoding, then the command echo, then the
    // response code. The first one that fails writes its reason into error.
    const hart::ExchangeResult r = link.exchange(hart::encode(hart::make_request(to, command)));
    if (!r.ok()) {
        error = r.error;
        return std::nullopt;
    }
    const hart::Decoded d = hart::decode(r.reply);
    if (!d.ok()) {
        error = "unreadable reply: " + d.error;
        return std::nullopt;
    }
    // A reply to another command is refused here rather than parsed with the wrong layout by
    // read_universal.
    if (d.frame.command != command) {
        error = "reply to another command";
        return std::nullopt;
    }
    const uint8_t rc = d.frame.response_code();
    // Success and the two warnings universal answers carry data with; anything else is refused.
    if (rc != 0 && rc != 8 && rc != 14) {
        error = "response code " + std::to_string(rc);
        return std::nullopt;
    }
    return d.frame;
}

}  // namespace

std::string UniversalIdentity::describe() const {
    return "manufacturer " + hart::hex_number(manufacturer, 2) + ", device type " + hart::hex_number(device_type, 2) + ", device revision " +
           std::to_string(device_revision);
}

std::optional<UniversalIdentity> decode_identity(std::span<const uint8_t> p) {
    // At least 12 bytes are required, with 254 in the first byte; anything else gives nullopt.
    if (p.size() < 12 || p[0] != 254) return std::nullopt;
    UniversalIdentity id;
    id.request_preambles = p[3];
    id.universal_revision = p[4];
    id.device_revision = p[5];
    id.software_revision = p[6];
    // The hardware revision is the top five bits of p[7].
    id.hardware_revision = static_cast<uint8_t>(p[7] >> 3);
    // The device id is the big-endian 24 bits of p[9..11]: 0x12 0x34 0x56 gives 0x123456.
    id.device_id = static_cast<uint32_t>(p[9]) << 16 | static_cast<uint32_t>(p[10]) << 8 | p[11];
    // Only revision 7 or later with at least 19 bytes takes the two-byte manufacturer from
    // p[17..18]. A revision-7 payload shorter than that falls back to p[1], as older revisions do.
    if (id.universal_revision >= 7 && p.size() >= 19) {
        id.expanded_device_type = static_cast<uint16_t>(p[1] << 8 | p[2]);
        id.manufacturer = static_cast<uint16_t>(p[17] << 8 | p[18]);
    } else {
        id.manufacturer = p[1];
        id.expanded_device_type = static_cast<uint16_t>(p[1] << 8 | p[2]);
    }
    id.device_type = p[2];
    return id;
}

std::optional<UniversalIdentity> poll_identity(hart::Transport& link, uint8_t poll_address) {
    std::string error;
    // Any failure reason from ask is discarded here, so the caller sees only nullopt.
    auto f = ask(link, hart::Address::short_form(poll_address), 0, error);
    if (!f) return std::nullopt;
    return decode_identity(f->payload());
}

std::vector<UniversalLine> read_universal(hart::Transport& link, const UniversalIdentity& id, uint8_t command,
                                          std::string& error) {
    // The long-form address takes the manufacturer's low six bits (a manufacturer of 0x60 gives
    // 0x20), the device type byte and the 24-bit device id.
    const hart::Address to = hart::Address::long_form(static_cast<uint8_t>(id.manufacturer & 0x3F), id.device_type,
                                                      id.device_id);
    auto f = ask(link, to, command, error);
    std::vector<UniversalLine> out;
    if (!f) return out;
    const std::span<const uint8_t> p = f->payload();
    // flt reads four bytes at offset at. Every case calls it only where need or the loop bound has
    // already shown that those bytes exist.
    auto flt = [&](std::size_t at) { return number(hart::decode_float(std::span<const uint8_t, 4>(p.subspan(at, 4)))); };
    // need runs before anything is pushed, so a short answer gives an empty list with the byte
    // count in error.
    auto need = [&](std::size_t n) {
        if (p.size() >= n) return true;
        error = "answer too short (" + std::to_string(p.size()) + " bytes)";
        return false;
    };
    switch (command) {
    case 1:
        if (need(5)) out.push_back({"primary variable", flt(1) + " (unit code " + std::to_string(p[0]) + ")"});
        break;
    case 2:
        if (need(8)) {
            out.push_back({"loop current", flt(0) + " mA"});
            out.push_back({"percent of range", flt(4) + " %"});
        }
        break;
    case 3:
        if (need(4)) {
            out.push_back({"loop current", flt(0) + " mA"});
            static const char* names[] = {"primary", "secondary", "tertiary", "quaternary"};
            // Each further variable takes five bytes from offset 4, a unit byte and then a float.
            // A slot is listed only when it is complete, and at most four are listed: a 14-byte
            // answer gives the loop current, the primary and the secondary variable.
            for (std::size_t i = 0; 4 + i * 5 + 5 <= p.size() && i < 4; ++i)
                out.push_back({std::string(names[i]) + " variable",
                               flt(4 + i * 5 + 1) + " (unit code " + std::to_string(p[4 + i * 5]) + ")"});
        }
        break;
    case 12:
        if (need(24)) out.push_back({"message", hart::trim_right(hart::unpack_ascii(p.subspan(0, 24)))});
        break;
    case 13:
        if (need(21)) {
            out.push_back({"tag", hart::trim_right(hart::unpack_ascii(p.subspan(0, 6)))});
            out.push_back({"descriptor", hart::trim_right(hart::unpack_ascii(p.subspan(6, 12)))});
            const hart::Date d = hart::decode_date(std::span<const uint8_t, 3>(p.subspan(18, 3)));
            char b[32];
            std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
            out.push_back({"date", b});
        }
        break;
    case 15:
        if (need(17)) {
            out.push_back({"alarm selection code", std::to_string(p[0])});
            out.push_back({"range unit code", std::to_string(p[2])});
            out.push_back({"upper range value", flt(3)});
            out.push_back({"lower range value", flt(7)});
            out.push_back({"damping", flt(11) + " s"});
            out.push_back({"write protect code", std::to_string(p[15])});
        }
        break;
    case 16:
        if (need(3)) out.push_back({"final assembly number", std::to_string(hart::decode_uint(p.subspan(0, 3)))});
        break;
    case 20:
        // Long tag bytes are used as raw characters, not packed ASCII. Going through c_str ends
        // the text at its first zero byte before trimming.
        if (need(32)) out.push_back({"long tag", hart::trim_right(std::string(p.begin(), p.begin() + 32).c_str())});
        break;
    case 48: {
        std::string bytes;
        // Each byte is shown as the two hex digits left after dropping the first two characters of
        // hex_number, and the bytes are joined by single blanks. No length is checked, so an empty
        // payload gives an empty value.
        for (uint8_t b : p) bytes += hart::hex_number(b, 2).substr(2) + " ";
        if (!bytes.empty()) bytes.pop_back();
        out.push_back({"additional status", bytes});
        break;
    }
    // Any other command gives an empty list and leaves error as it was, even though the exchange
    // succeeded.
    default:
        break;
    }
    return out;
}

}  // namespace ddc::tool
