/*
 * Turns the comma-separated fault text a user gives into FaultRequest items, and turns a
 * ProbeFaults set back into the same text forms. Parsing splits on commas, trims each piece and
 * hands it to parse_item, which separates name from argument at the first colon. Any failure
 * throws std::invalid_argument through bad, naming the item and the accepted forms. element_error
 * maps an element fault to its error-memory code, and is_warning_response sorts response codes
 * into warnings and refusals.
 */
#include "simulator/probe_faults.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "support/text.h"

namespace ddc::sim {
namespace {

// Quoted in every parse error so the user sees all valid forms.
constexpr std::string_view kAccepted =
    "open:K, short:K (K = 1..16), water-sensor, water-sensor:short, custody, response:N (0..255), "
    "status:0xNN, clear";

[[noreturn]] void bad(std::string_view item, std::string_view why) {
    throw std::invalid_argument("fault \"" + std::string(item) + "\": " + std::string(why) + " (accepted: " +
                                std::string(kAccepted) + ")");
}

using support::trim;

// Whole-string number in the given base, or nothing.
std::optional<unsigned> number(std::string_view s, int base) {
    unsigned v = 0;
    // from_chars must consume the whole text, so an empty string, a sign, trailing characters or
    // an overflow give nothing. Example: "12x" stops at x and is refused.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<unsigned> byte_value(std::string_view s) {
    // Hex needs the 0x prefix and at least one digit. "0x" alone falls to decimal and fails.
    // Values over 255 are refused, so callers may cast the result to uint8_t.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    auto v = hex ? number(s.substr(2), 16) : number(s, 10);
    if (v && *v > 255) return std::nullopt;
    return v;
}

FaultRequest parse_item(std::string_view item) {
    const auto colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    // An argument after a colon counts as present even when empty, so "custody:" is refused as
    // unknown.
    const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
    const bool has_arg = colon != std::string_view::npos;
    using Kind = FaultRequest::Kind;
    if (name == "open" || name == "short") {
        // A bare "open" has an empty argument and is refused.
        const auto k = number(arg, 10);
        if (!k || *k < 1 || *k > 16) bad(item, "the element must be a number from 1 to 16");
        return {.kind = Kind::Element, .element = static_cast<int>(*k),
                .wire = name == "open" ? WireFault::Open : WireFault::Short};
    }
    if (name == "water-sensor") {
        if (has_arg && arg != "open" && arg != "short") bad(item, "the water sensor fault is open or short");
        // Without an argument the water-sensor fault is open.
        return {.kind = Kind::WaterSensor, .wire = arg == "short" ? WireFault::Short : WireFault::Open};
    }
    if (name == "response" || name == "status") {
        const auto v = byte_value(arg);
        if (!v) bad(item, "expects a byte value, decimal or 0x hexadecimal, 0 to 255");
        return {.kind = name == "response" ? Kind::Response : Kind::Status, .value = static_cast<uint8_t>(*v)};
    }
    if ((name == "custody" || name == "clear") && !has_arg) return {.kind = name == "custody" ? Kind::Custody : Kind::Clear};
    // bad never returns, so every unmatched name ends here with a throw.
    bad(item, "unknown fault");
}

}  // namespace

uint8_t element_error(int element, WireFault fault) {
    // Elements 1..10 take 3..22, 11 and 12 take 25..28, 13..16 take 33..40 (open, then short).
    const int first_open = element <= 10 ? 2 * element + 1 : element <= 12 ? 2 * element + 3 : 2 * element + 7;
    return static_cast<uint8_t>(fault == WireFault::Short ? first_open + 1 : first_open);
}

// Lists element faults 1-based in index order, then the water sensor, the response and the status.
// Each item uses a form parse_item accepts. A zero status counts as unset, so "status:0x00" never
// appears.
std::vector<std::string> ProbeFaults::describe() const {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < element.size(); ++k)
        if (element[k] != WireFault::None)
            out.push_back((element[k] == WireFault::Open ? "open:" : "short:") + std::to_string(k + 1));
    if (water_sensor == WireFault::Open) out.emplace_back("water-sensor");
    if (water_sensor == WireFault::Short) out.emplace_back("water-sensor:short");
    if (next_response) out.push_back("response:" + std::to_string(*next_response));
    if (next_status != 0) {
        // "status:0x", two hex digits and the terminator take 12 bytes.
        char buf[16];
        std::snprintf(buf, sizeof buf, "status:0x%02X", next_status);
        out.emplace_back(buf);
    }
    return out;
}

// Every piece must be non-empty after trimming, so an empty list, a trailing comma or ",," throws.
// The first bad item throws and no partial list is returned.
std::vector<FaultRequest> parse_probe_fault(std::string_view fault_list) {
    std::vector<FaultRequest> out;
    while (true) {
        const auto comma = fault_list.find(',');
        const auto item = trim(fault_list.substr(0, comma));
        if (item.empty()) bad(item, "empty fault");
        out.push_back(parse_item(item));
        if (comma == std::string_view::npos) break;
        fault_list.remove_prefix(comma + 1);
    }
    return out;
}

bool is_warning_response(uint8_t code) {
    // Update failure, warnings of the universal set and the device-specific warnings.
    return code == 8 || code == 14 || (code >= 24 && code <= 27) || code == 30 || code == 31 ||
           (code >= 96 && code <= 127);
}

}  // namespace ddc::sim
