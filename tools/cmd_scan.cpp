/*
 * Implements scan and identify, which read HART devices over a link with the host's own decoding
 * and no module. scan polls a range of polling addresses, clamped to what the link's frames carry.
 * For each device that answers, it prints the tag and the command 0 identity. identify polls one
 * address, prints the identity, then decodes a fixed list of universal commands. Both open the
 * link named by the global device option, defaulting to "sim".
 */
#include "tools/cmd_scan.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/transport.h"
#include "tools/device.h"
#include "tools/universal_decode.h"

namespace ddc::tool {

namespace {

// "0-63", "5" or "3-7".
std::pair<int, int> parse_range(const std::string& text) {
    int lo = -1, hi = -1;
    char tail = 0;
    // sscanf's count decides the form. "5" gives 1 with no dash, so hi equals lo. "3-7" gives 2.
    // Forms like "3-" or "3-7x" give counts of 1 or 3, and setting lo to -1 sends them to the
    // error below.
    const int n = std::sscanf(text.c_str(), "%d-%d%c", &lo, &hi, &tail);
    if (n == 1 && text.find('-') == std::string::npos) hi = lo;
    else if (n != 2) lo = -1;
    if (lo < 0 || hi < lo || hi > 63)
        throw UsageError("scan: --addresses takes a polling address or a range within 0-63, not '" + excerpt(text) + "'");
    return {lo, hi};
}

std::string tag_of(hart::Transport& link, const UniversalIdentity& id) {
    std::string error;
    // The tag comes from universal command 13. The read error is ignored, so a failed read or a
    // missing "tag" line gives an empty tag.
    for (const UniversalLine& l : read_universal(link, id, 13, error))
        if (l.name == "tag") return l.value;
    return "";
}

void print_identity(const UniversalIdentity& id) {
    std::cout << "  manufacturer          " << hart::hex_number(id.manufacturer, 2) << '\n'
              << "  expanded device type  " << hart::hex_number(id.expanded_device_type, 4) << '\n'
              << "  universal revision    " << int(id.universal_revision) << '\n'
              << "  device revision       " << int(id.device_revision) << '\n'
              << "  software revision     " << int(id.software_revision) << '\n'
              << "  hardware revision     " << int(id.hardware_revision) << '\n'
              << "  device id             " << hart::hex_number(id.device_id, 6) << '\n';
}

int run_scan(const GlobalOptions& g, const std::string& addresses) {
    const auto [lo, wanted_hi] = parse_range(addresses);
    // Protocol revision 5 frames carry polling addresses 0 to 15 (later revisions 0 to 63): the
    // addresses past what the link's frames carry are not polled, and the scan says so.
    const int hi = std::min<int>(wanted_hi, hart::kPollMask);
    if (lo > hi)
        throw UsageError("scan: this link's frames (protocol revision 5) carry polling addresses 0 to " +
                         std::to_string(hart::kPollMask) + ", not " + excerpt(addresses));
    if (hi < wanted_hi)
        std::cerr << "ddtool: scan: note: addresses " << hi + 1 << "-" << wanted_hi
                  << " not polled: this link's frames (protocol revision 5) carry polling addresses 0 to " << hi << '\n';
    auto link = open_link(g.device.value_or("sim"), g.capture);
    int found = 0;
    for (int a = lo; a <= hi; ++a) {
        auto id = poll_identity(*link, static_cast<uint8_t>(a));
        // An address with no answer is skipped without output. Only the count of answers decides
        // success.
        if (!id) continue;
        ++found;
        std::cout << "polling address " << a << ": tag " << tag_of(*link, *id) << '\n';
        print_identity(*id);
    }
    // An empty scan fails with kExitFailed rather than succeeding silently.
    if (found == 0) {
        std::cerr << "ddtool: scan: no device answered at polling addresses " << lo << "-" << hi << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int run_identify(const GlobalOptions& g) {
    const int address = polling_address(g);
    auto link = open_link(g.device.value_or("sim"), g.capture);
    auto id = poll_identity(*link, static_cast<uint8_t>(address));
    // Unlike scan, identify treats silence at its single address as an error.
    if (!id) throw ToolError("identify: no device answers command 0 at polling address " + std::to_string(address));
    std::cout << "command 0 (identity)\n";
    print_identity(*id);
    // Each listed command is read in turn. One that goes unanswered prints its error, or "nothing
    // decoded" when there is none, and the loop goes on.
    for (uint8_t c : {1, 2, 3, 12, 13, 15, 16, 20, 48}) {
        std::string error;
        const auto lines = read_universal(*link, *id, c, error);
        std::cout << "command " << int(c);
        if (lines.empty()) {
            std::cout << ": not answered (" << (error.empty() ? "nothing decoded" : error) << ")\n";
            continue;
        }
        std::cout << '\n';
        for (const UniversalLine& l : lines) {
            std::string name = l.name;
            // Pads names to 22 characters so values line up. Names of 22 characters or more are
            // not padded.
            name.resize(std::max<std::size_t>(name.size(), 22), ' ');
            std::cout << "  " << name << l.value << '\n';
        }
    }
    return kExitOk;
}

}  // namespace

Runner define_scan(CLI::App& app, const GlobalOptions& g) {
    // The default covers addresses 0 to 15.
    auto addresses = std::make_shared<std::string>("0-15");
    app.add_option("--addresses", *addresses, "polling addresses to try (default 0-15, all that protocol revision 5 frames carry)")
        ->type_name("N|N-M");
    return [&g, addresses] { return run_scan(g, *addresses); };
}

// identify takes no options of its own, so the App is unused.
Runner define_identify(CLI::App&, const GlobalOptions& g) {
    // The polling address is the global --address (or the device string's address=N).
    return [&g] { return run_identify(g); };
}

}  // namespace ddc::tool
